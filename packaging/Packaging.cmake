# Installation (binary, bundle settings, desktop entry, icons) and the Debian package.
include(GNUInstallDirs)

install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The bundle settings are looked up in ../share/korvane/ beside the binary.
if(NOT KORVANE_BUNDLE_FILE)
  message(FATAL_ERROR "KORVANE_BUNDLE_FILE is not set: the bundle settings would not be installed")
endif()
install(FILES ${KORVANE_BUNDLE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.korvane.Korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(KORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/assets/icons/korvane.svg)
if(NOT EXISTS ${KORVANE_ICON_SVG})
  message(FATAL_ERROR "Missing asset: the application icon assets/icons/korvane.svg")
endif()
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
install(FILES ${KORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME io.korvane.Korvane.svg)
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}/io.korvane.Korvane.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KORVANE_ICON_SVG}
    DEPENDS ${KORVANE_ICON_SVG} VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(korvane_icons ALL DEPENDS ${icon_pngs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Korvane VPN service")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the application needs at run time beyond its shared libraries: NetworkManager with
# its strongSwan plugin for the tunnel, and a Secret Service provider for the keychain.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "network-manager, network-manager-strongswan, libcharon-extauth-plugins, gnome-keyring | keepassxc, libqt6svg6, xdg-utils")
include(CPack)
