# cmake -DPROGRAM=path -DNAME=kestrel|kestrel-cli -DOUT=file -P ManSections.cmake
# Writes help2man's extra sections for NAME's man page: for kestrel-cli every command's
# --help as it prints it (the commands of `bank` and `stretch` too), the sections written
# by hand in kestrel-cli.h2m (output, exit status, environment, files, examples), and
# SEE ALSO.

# The text as roff keeps it in a no-fill block.
function(roff_text text out_var)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  # A line of [WORDS] alone would start a section of help2man's.
  string(REGEX REPLACE "(^|\n)\\[" "\\1\\\\&[" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                          ${PROGRAM} ${ARGN} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed: ${status}")
  endif()
  set(${out_var} "${help}" PARENT_SCOPE)
endfunction()

# The names under "Subcommands:" in a help text.
function(commands_of help out_var)
  set(names)
  string(FIND "${help}" "\nSubcommands:\n" at)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${help}" ${at} -1 block)
    string(REGEX REPLACE "^\nSubcommands:\n" "" block "${block}")
    string(REGEX REPLACE "\n\n.*" "" block "${block}")
    string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" lines "${block}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      list(APPEND names ${line})
    endforeach()
  endif()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

function(command_section out_var)
  help_of(help ${ARGN})
  string(REPLACE ";" " " title "${ARGN}")
  string(REGEX REPLACE "\n+$" "" text "${help}")
  roff_text("${text}" text)
  set(section ".SS \"kestrel\\-cli ${title}\"\n.nf\n${text}\n.fi\n")
  commands_of("${help}" subs)
  foreach(sub IN LISTS subs)
    command_section(sub_section ${ARGN} ${sub})
    string(APPEND section "${sub_section}")
  endforeach()
  set(${out_var} "${section}" PARENT_SCOPE)
endfunction()

set(text "")
if(NAME STREQUAL "kestrel-cli")
  help_of(top)
  commands_of("${top}" commands)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/kestrel-cli.h2m text)
  string(APPEND text "[COMMANDS]\n"
         "Each command prints this text with \\fB\\-\\-help\\fR.\n")
  foreach(command IN LISTS commands)
    command_section(section ${command})
    string(APPEND text "${section}")
  endforeach()
  string(APPEND text "[SEE ALSO]\n.BR kestrel (1)\n.PP\n"
         "Every command in detail: \\fIshare/doc/kestrel/kestrel\\-cli.md\\fR under the "
         "prefix Kestrel is installed in (\\fI/usr\\fR for the Debian package).\n")
else()
  string(APPEND text "[SEE ALSO]\n.BR kestrel\\-cli (1)\n")
endif()
file(WRITE "${OUT}" "${text}")
