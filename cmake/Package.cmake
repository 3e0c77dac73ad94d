# CPack in every build folder: `cpack -G DEB` there packs what `cmake --install` puts in
# place, under /usr. The package's dependencies come from dpkg-shlibdeps (dpkg-dev),
# which reads the libraries the programs link.
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "The Kestrel developers")
set(CPACK_PACKAGE_CONTACT "${KESTREL_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NES ROM tool for EPROM and flash chips")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrel browses folders of NES ROMs (.nes, .bin) and shows each ROM's iNES\n"
    "header decoded. Its tools edit and repair headers, split ROMs into PRG and CHR\n"
    "chip images for EPROM and flash chips and splice them back, build multi-ROM\n"
    "images and find the games of a multi-game dump, map a ROM's banks and their\n"
    "free space, and sort a collection into folders. kestrel-cli does the same for\n"
    "scripts.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${KESTREL_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
