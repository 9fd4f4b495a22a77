# The Debian package: `cpack -G DEB` in a build directory (script/package)
# makes namelot_<version>_amd64.deb from the install rules.
set(CPACK_PACKAGE_NAME namelot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "namelot")
set(CPACK_PACKAGE_CONTACT "namelot maintainers <namelot@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "澜岳文件名称批量修改器 - renames the files of a directory in a batch")
set(CPACK_PACKAGE_DESCRIPTION
    "Lists the files of one directory whose names contain some characters and gives each a copy under a new name with those characters replaced, deleting the old files if asked. The command namelot-cli does the same runs, undo and redo from a shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Named by hand rather than found by dpkg-shlibdeps, so the list is the same on
# every build machine: the program links Qt and SQLite directly, needs the
# X11 platform plugin and the SVG plugin for its pictures, and a CJK font for
# its Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 11), libgcc-s1 (>= 3.0), libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6svg6 (>= 6.4), qt6-qpa-plugins (>= 6.4), libsqlite3-0 (>= 3.33), fonts-arphic-uming | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

set(CPACK_GENERATOR DEB)
include(CPack)
