# where the editor lands: cmake --install puts it under the prefix
# (/usr/local unless told); the Debian package (debian/) installs the same
# files under /usr through this, and lets debhelper compress the manual pages
# and add the changelog
include(GNUInstallDirs)

# MIRUTERA_ID, the name desktops know the program by, comes from the top
install(TARGETS mirutera RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${MIRUTERA_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# the version and the date come from here into the metainfo and the pages
configure_file(data/mirutera.metainfo.xml.in ${MIRUTERA_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${MIRUTERA_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(data/mirutera.1 man/mirutera.1 @ONLY)
configure_file(data/mirutera.ja.1 man/ja/mirutera.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/mirutera.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/ja/mirutera.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)

# the window icon's picture, where icon themes look for it, under the
# name the desktop entry gives
foreach(px 32 48 64 128 256)
  install(FILES data/icons/mirutera-${px}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${px}x${px}/apps RENAME ${MIRUTERA_ID}.png)
endforeach()
install(FILES data/icons/mirutera.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${MIRUTERA_ID}.svg)

# the compiled-in font is a modified version of an OFL font, whose licence
# must travel with the binary: debian/copyright holds it for every install
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
