# The Debian package (make package): the product build, its launcher entry, icons and AppStream data,
# made by CPack into out/quor-tolvane_<version>_amd64.deb.
include(GNUInstallDirs)
set(QUOR_APP_ID "com.kajru.quor-tolvane")
string(JSON QUOR_PACKAGE_NAME GET "${QUOR_PACKAGE_JSON}" name)

install(TARGETS quor-tolvane RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "packaging/${QUOR_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "packaging/${QUOR_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(_size IN LISTS QUOR_ICON_SIZES)
  install(FILES "${QUOR_ICON_DIR}/${_size}x${_size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
          RENAME "${QUOR_APP_ID}.png")
endforeach()
install(FILES "${QUOR_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# Workspace files as a type of their own: the file manager opens them with the launcher entry.
install(FILES "packaging/${QUOR_APP_ID}.mime.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages"
        RENAME "${QUOR_APP_ID}.xml")
# The manual page with the version, compressed without a time stamp like the changelog.
configure_file(packaging/quor-tolvane.1.in "${CMAKE_BINARY_DIR}/quor-tolvane.1" @ONLY)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/quor-tolvane.1.gz"
  COMMAND gzip -9nkf "${CMAKE_BINARY_DIR}/quor-tolvane.1"
  DEPENDS "${CMAKE_BINARY_DIR}/quor-tolvane.1"
  COMMENT "Compressing the manual page")
add_custom_target(manual_page ALL DEPENDS "${CMAKE_BINARY_DIR}/quor-tolvane.1.gz")
install(FILES "${CMAKE_BINARY_DIR}/quor-tolvane.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# Debian's changelog is kept compressed without a time stamp, so that the same text gives the same file.
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/changelog.gz"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/packaging/changelog" "${CMAKE_BINARY_DIR}/changelog"
  COMMAND gzip -9nf "${CMAKE_BINARY_DIR}/changelog"
  DEPENDS packaging/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(package_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/changelog.gz")
install(FILES packaging/copyright "${CMAKE_BINARY_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${QUOR_PACKAGE_NAME}")

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME "${QUOR_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kajru Software, Inc.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writing application for authors")
set(CPACK_PACKAGE_DESCRIPTION [[
Quor Tolvane keeps an author's series, books and chapters in one workspace
file. Chapters are written in a rich-text editor that saves by itself and
keeps a history of snapshots to go back to.

A finished book exports to EPUB 3 or DOCX, the whole workspace to a ZIP of
plain text, and an EPUB book imports into a new workspace.]])
set(CPACK_OUTPUT_FILE_PREFIX "${QUOR_OUT_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER [["Kajru Software, Inc." <packages@kajru.com>]])
# The libraries come from the binary's own links; the dictionary is the one spell checking falls
# back to when the locale has none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS hunspell-en-us)
include(CPack)
