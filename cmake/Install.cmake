# What `cmake --install` puts where a desktop expects it, and what the build makes for
# it: the icons rendered from resources/desktop/kestrel.svg and the man pages made from
# the programs' own --help, so they never drift from them.
include(GNUInstallDirs)

set(KESTREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrel)
set(desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(made_dir ${CMAKE_BINARY_DIR}/install-files)

# The homepage the program shows, from the one place it is set.
file(STRINGS ${PROJECT_SOURCE_DIR}/core/product.h homepage_line REGEX "kHomepageUrl = \"")
string(REGEX REPLACE ".*kHomepageUrl = \"([^\"]*)\".*" "\\1" KESTREL_HOMEPAGE "${homepage_line}")

# The version is the release date, 2023.09.07: the metadata's release and the man
# pages' date (SOURCE_DATE_EPOCH, so the pages do not change with the day they are made).
if(NOT PROJECT_VERSION MATCHES "^([0-9][0-9][0-9][0-9])\\.([0-9][0-9])\\.([0-9][0-9])$")
  message(FATAL_ERROR "The project version ${PROJECT_VERSION} is not a date YYYY.MM.DD")
endif()
set(KESTREL_RELEASE_DATE "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
# Days from 1970-01-01 to the date (the civil-calendar count).
math(EXPR y "${CMAKE_MATCH_1}")
math(EXPR m "${CMAKE_MATCH_2}")
math(EXPR d "${CMAKE_MATCH_3}")
if(m LESS_EQUAL 2)
  math(EXPR y "${y} - 1")
  math(EXPR m "${m} + 9")
else()
  math(EXPR m "${m} - 3")
endif()
math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
math(EXPR KESTREL_RELEASE_EPOCH "${days} * 86400")
# The same day as RFC 2822 has it, for the changelog (1970-01-01 was a Thursday).
math(EXPR weekday "(${days} + 4) % 7")
set(names Sun Mon Tue Wed Thu Fri Sat)
list(GET names ${weekday} weekday)
math(EXPR month "${CMAKE_MATCH_2} - 1")
set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET names ${month} month)
set(KESTREL_RELEASE_DATE_RFC2822
    "${weekday}, ${CMAKE_MATCH_3} ${month} ${CMAKE_MATCH_1} 00:00:00 +0000")
set(KESTREL_CONTACT "The Kestrel developers <kestrel@example.org>")

# Debian keeps man pages and changelogs compressed; -n leaves the name and time out.
find_program(GZIP gzip REQUIRED)

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is needed for the man pages (Debian package help2man; "
                      "scripts/install-deps.sh installs it)")
endif()

# kestrel_man_page(target name description [include-file]): NAME.1.gz from the target's
# --help and --version, made whenever the program changes.
function(kestrel_man_page target name description)
  set(page ${made_dir}/${name}.1)
  set(extra ${made_dir}/${name}.h2m)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name} -DOUT=${extra}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManSections.cmake
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            SOURCE_DATE_EPOCH=${KESTREL_RELEASE_EPOCH}
            ${HELP2MAN} --no-info --section=1 --manual=User\ Commands
            "--source=Kestrel ${PROJECT_VERSION}" "--name=${description}"
            --include=${extra} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${GZIP} -9 -n -k -f ${page}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ManSections.cmake
            ${PROJECT_SOURCE_DIR}/cmake/kestrel-cli.h2m
    COMMENT "Man page ${name}.1 from ${name} --help"
    VERBATIM)
  add_custom_target(${name}_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(TARGETS kestrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
kestrel_man_page(kestrel-cli kestrel-cli "NES ROM headers, chip images and collections, for scripts")

# kestrel-cli's completion for bash, zsh and fish, written by kestrel-cli from the command
# tree its --help shows, where each shell looks for the completion of a command.
set(completions)
foreach(shell_place IN ITEMS "bash|bash-completion/completions|kestrel-cli"
                             "zsh|zsh/vendor-completions|_kestrel-cli"
                             "fish|fish/vendor_completions.d|kestrel-cli.fish")
  string(REPLACE "|" ";" shell_place "${shell_place}")
  list(GET shell_place 0 shell)
  list(GET shell_place 1 place)
  list(GET shell_place 2 file)
  set(script ${made_dir}/completion/${shell}/${file})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${made_dir}/completion/${shell}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:kestrel-cli> -DSHELL_NAME=${shell}
            -DOUT=${script} -P ${PROJECT_SOURCE_DIR}/cmake/Completion.cmake
    DEPENDS kestrel-cli ${PROJECT_SOURCE_DIR}/cmake/Completion.cmake
    COMMENT "${shell} completion of kestrel-cli"
    VERBATIM)
  list(APPEND completions ${script})
  install(FILES ${script} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${place})
endforeach()
add_custom_target(kestrel_cli_completion ALL DEPENDS ${completions})

if(KESTREL_GUI)
  install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS kestrel-map-image RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrel)
  kestrel_man_page(kestrel kestrel "NES ROM headers, chip images and collections, on the desktop")

  configure_file(${desktop_dir}/kestrel.desktop.in ${made_dir}/${KESTREL_APP_ID}.desktop @ONLY)
  configure_file(${desktop_dir}/kestrel.metainfo.xml.in
                 ${made_dir}/${KESTREL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${made_dir}/${KESTREL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${made_dir}/${KESTREL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

  find_program(RSVG_CONVERT rsvg-convert)
  if(NOT RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is needed for the application icon (Debian package "
                        "librsvg2-bin; scripts/install-deps.sh installs it)")
  endif()
  set(icons)
  foreach(size 16 32 48 64 128 256)
    set(icon ${made_dir}/icons/${size}x${size}/apps/${KESTREL_APP_ID}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${made_dir}/icons/${size}x${size}/apps
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png
              --output=${icon} ${desktop_dir}/kestrel.svg
      DEPENDS ${desktop_dir}/kestrel.svg
      VERBATIM)
    list(APPEND icons ${icon})
  endforeach()
  add_custom_target(kestrel_icons ALL DEPENDS ${icons} COMMENT "Application icons")
  install(DIRECTORY ${made_dir}/icons/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
  install(FILES ${desktop_dir}/kestrel.svg DESTINATION
          ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps RENAME ${KESTREL_APP_ID}.svg)
  # The credit of the font the window carries, when the build embeds it.
  if(TARGET kestrel_font_resource)
    install(FILES ${desktop_dir}/FONT-CREDIT DESTINATION ${KESTREL_DOC_DIR})
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/kestrel-cli.md
        ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${KESTREL_DOC_DIR})
# What Debian looks for beside them: the licences in its machine-readable form, and
# the changelog of the release.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright DESTINATION ${KESTREL_DOC_DIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${made_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${made_dir}/changelog.gz
  COMMAND ${GZIP} -9 -n -k -f ${made_dir}/changelog
  DEPENDS ${made_dir}/changelog
  VERBATIM)
add_custom_target(kestrel_changelog ALL DEPENDS ${made_dir}/changelog.gz)
install(FILES ${made_dir}/changelog.gz DESTINATION ${KESTREL_DOC_DIR})
