# where the editor lands: cmake --install puts it under the prefix
# (/usr/local unless told), and cpack makes a Debian package for /usr
include(GNUInstallDirs)

install(TARGETS mirutera RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# the desktop entry and the window icon's picture, where menus look for them
install(FILES data/mirutera.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(px 32 64 128 256)
  install(FILES data/icons/mirutera-${px}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${px}x${px}/apps RENAME mirutera.png)
endforeach()
# the compiled-in font is a modified version of an OFL font, whose licence
# must travel with the binary
file(READ nmlibdat/FONT-LICENSE FONT_LICENSE)
configure_file(data/copyright.in copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS nmlibdat/FONT-LICENSE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# the manual page and the changelog, compressed as Debian keeps them; -n
# leaves the time out, so a rebuild gives the same bytes
foreach(f mirutera.1 changelog)
  add_custom_command(OUTPUT ${f}.gz
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/data/${f} > ${f}.gz
    DEPENDS data/${f} VERBATIM)
endforeach()
add_custom_target(docs ALL DEPENDS mirutera.1.gz changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirutera.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirutera)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "ミルテラ developers <maintainers@users.noreply.c-seed-2ccd9f15.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-only line-art editor on a grid of points")
set(CPACK_PACKAGE_DESCRIPTION "ミルテラ draws line art in one window, with the keyboard alone: the arrow
keys move a cursor over a grid of points, Space joins two points with a
straight segment, and B exports the drawing as a PNG image, white on blue or
on a transparent ground, into a folder chosen in a dialog. Its texts are
Japanese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# the library versions come from what the binary links, as dpkg-shlibdeps
# reads them; the folder dialog's Japanese title needs a Japanese font
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-japanese-gothic")
include(CPack)
