# Installation (binary, its modules, bundle settings, desktop entry, AppStream metainfo, icons)
# and the Debian packages: korvane, and korvane-dbgsym with the debug information of the binary
# and the modules.
include(GNUInstallDirs)

# What `cmake --install` installs is the application; the debug information is the component
# `dbgsym`, installed only when asked for (`--component dbgsym`) and packaged on its own.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME application)

if(NOT CMAKE_OBJCOPY OR NOT CMAKE_READELF)
  message(FATAL_ERROR "objcopy and readelf (binutils) are needed to install the binary without its debug information")
endif()
set(split_debug_info "set(KORVANE_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(KORVANE_READELF \"${CMAKE_READELF}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/SplitDebugInfo.cmake\")")
install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "${split_debug_info}
  korvane_remove_debug_info(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvane\")")
install(CODE "${split_debug_info}
  korvane_install_debug_info(\"$<TARGET_FILE:korvane>\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\")"
  COMPONENT dbgsym EXCLUDE_FROM_ALL)
# The modules, in the folder the binary looks for them in (relative to its own), split alike.
get_property(korvane_modules GLOBAL PROPERTY KORVANE_MODULES)
foreach(name IN LISTS korvane_modules)
  install(TARGETS korvane-${name} LIBRARY DESTINATION ${KORVANE_MODULE_INSTALL_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(CODE "${split_debug_info}
    korvane_remove_debug_info(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KORVANE_MODULE_INSTALL_DIR}/korvane-${name}.so\")")
  install(CODE "${split_debug_info}
    korvane_install_debug_info(\"$<TARGET_FILE:korvane-${name}>\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\")"
    COMPONENT dbgsym EXCLUDE_FROM_ALL)
endforeach()

# The bundle settings are looked up in ../share/korvane/ beside the binary.
if(NOT KORVANE_BUNDLE_FILE)
  message(FATAL_ERROR "KORVANE_BUNDLE_FILE is not set: the bundle settings would not be installed")
endif()
install(FILES ${KORVANE_BUNDLE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.korvane.Korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.korvane.Korvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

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
# Everything the installation holds is made with the application: building `korvane` alone is
# enough to install it.
add_dependencies(korvane korvane_icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Korvane VPN service")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://korvane.io")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# One package per component: korvane and korvane-dbgsym.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL application dbgsym)

set(CPACK_DEBIAN_APPLICATION_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_APPLICATION_DESCRIPTION
  "Log in, pick a region and connect: the tunnel is the system's own IKEv2 VPN, run by NetworkManager with its strongSwan plugin.")
set(CPACK_DEBIAN_APPLICATION_PACKAGE_SECTION net)
set(CPACK_DEBIAN_APPLICATION_PACKAGE_SHLIBDEPS ON)
# What the application needs at run time beyond its shared libraries: NetworkManager with
# its strongSwan plugin for the tunnel, and a Secret Service provider for the keychain.
set(CPACK_DEBIAN_APPLICATION_PACKAGE_DEPENDS
  "network-manager, network-manager-strongswan, libcharon-extauth-plugins, gnome-keyring | keepassxc, libqt6svg6, xdg-utils")

set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME korvane-dbgsym)
set(CPACK_DEBIAN_DBGSYM_DESCRIPTION "The debug information of the korvane binary and its modules, found by debuggers through their build ids.")
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "korvane (= ${PROJECT_VERSION})")
include(CPack)
