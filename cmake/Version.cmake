# kestrel_version.h: the project's version and the desktop entry's ID (the name of its
# .desktop file, metadata and icons) for every target (kestrel_options carries the
# include folder).
set(KESTREL_APP_ID "org.example.kestrel.Kestrel")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${CMAKE_BINARY_DIR}/generated/kestrel_version.h @ONLY)
target_include_directories(kestrel_options INTERFACE ${CMAKE_BINARY_DIR}/generated)
