# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package that `make package` builds from the install rules, with its copyright file, its
# changelog and the manual page. Its library dependencies are read from the program by dpkg-shlibdeps;
# what the program loads at run time without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovask)
set(CPACK_PACKAGE_VENDOR "Tovask developers")
set(CPACK_PACKAGE_CONTACT "Tovask developers <tovask@tovask.org>")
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
# The platform plugins open the window (the toolkit only recommends them); the SVG plugins draw the
# icons; the hicolor theme holds the desktop's copy of them. The fonts draw and print the scripts a
# record may hold: DejaVu the Latin, Greek, Cyrillic, Arabic and Hebrew ones, WenQuanYi Micro Hei (or
# the larger Noto CJK) Chinese, Japanese and Korean, which DejaVu lacks.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, hicolor-icon-theme, fonts-dejavu-core, fonts-wqy-microhei | fonts-noto-cjk")
# Stripped by the install rules (desktop/CMakeLists.txt) as Debian strips, which CPack's own strip does not.
set(CPACK_CUSTOM_INSTALL_VARIABLES TOVASK_PACKAGE=ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
