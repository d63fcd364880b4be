# The Debian package that `make package` builds from the install rules. Its library dependencies are
# read from the program by dpkg-shlibdeps; the plugins that Qt loads at run time are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovask)
set(CPACK_PACKAGE_VENDOR "Tovask developers")
set(CPACK_PACKAGE_CONTACT "Tovask developers <maintainers@users.noreply.c-seed-511c81f6.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "purchasing office's log of requisitions and buyers")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovask keeps the log of purchase requisitions of a purchasing office and its\n\
list of buyers: it browses the log in several orders, adds, changes and deletes\n\
entries through a form, shows the entries completed in a date range and purges\n\
them. Its files are SQLite databases that several users may share.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG plugins draw the icons; the hicolor theme holds the desktop's copy of them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, hicolor-icon-theme")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
