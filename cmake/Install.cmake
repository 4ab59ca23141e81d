# Installs Scalvern like a desktop program (binary, menu entry, icons) and
# packs it as a Debian package: cpack -G DEB in the build directory.
include(GNUInstallDirs)

install(TARGETS scalvern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS scalvern-decoder RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/scalvern)
install(FILES ${PROJECT_SOURCE_DIR}/data/scalvern.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/scalvern-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME scalvern.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/scalvern.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scalvern)
set(CPACK_PACKAGE_VENDOR "The Scalvern developers")
set(CPACK_PACKAGE_CONTACT "The Scalvern developers <scalvern@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cut a piece out of a picture for use as a repeating texture")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Scalvern opens a bitmap, icon, metafile or JPEG picture, marks a
rectangular piece of it with two rulers, shows how the piece repeats
when it is tiled, and saves the piece as a JPEG file.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY scalvern)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Scalvern developers <scalvern@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies come from the libraries the binary links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window font and the metric-compatible faces metafile text is drawn with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-dejavu-core, fonts-symbola")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
