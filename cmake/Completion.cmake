# cmake -DPROGRAM=path -DSHELL_NAME=bash|zsh|fish -DOUT=file -P Completion.cmake
# Writes kestrel-cli's completion script for the shell from its own command tree; the
# script is replaced only once it is whole.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                        ${PROGRAM} --completion ${SHELL_NAME}
                OUTPUT_FILE "${OUT}.part" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "${PROGRAM} --completion ${SHELL_NAME} failed: ${status}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
