# The launcher on a desktop: its icon, menu entry and AppStream metadata, the install rules
# (`cmake --install build --prefix ...`) and the Debian package built from them (cpack).

# The one icon picture, rendered at the sizes desktops ask for. The same PNG files go into the
# hicolor theme and into the program, which shows them as the window's and the tray's icon.
set(VORN_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/${VORN_APP_ID}.svg)
set(VORN_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(VORN_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(VORN_APP_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/app_icon_pngs.cpp)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(render_icons tools/render_icons/render_icons.cpp)
target_compile_options(render_icons PRIVATE ${VORN_WARNINGS})
target_link_libraries(render_icons PRIVATE PkgConfig::GDK_PIXBUF)
set(VORN_ICON_PNGS)
foreach(size ${VORN_ICON_SIZES})
  list(APPEND VORN_ICON_PNGS ${VORN_ICON_DIR}/${size}x${size}/apps/${VORN_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${VORN_APP_ICON_SOURCE} ${VORN_ICON_PNGS}
  COMMAND render_icons ${VORN_ICON_SVG} ${VORN_ICON_DIR} ${VORN_APP_ID} ${VORN_APP_ICON_SOURCE}
    ${VORN_ICON_SIZES}
  DEPENDS render_icons ${VORN_ICON_SVG}
  COMMENT "Rendering the launcher's icon"
  VERBATIM)
target_sources(de-radarede PRIVATE ${VORN_APP_ICON_SOURCE})
target_compile_definitions(de-radarede PRIVATE VORN_APP_ID="${VORN_APP_ID}")

# The AppStream metadata names this version and points at the README's screenshots as the
# project's site publishes them.
set(VORN_RELEASE_DATE 2026-12-28)
set(VORN_SCREENSHOT_URL "https://deradarede.org/screenshots" CACHE STRING
  "Where the site publishes docs/screenshots/ (the AppStream metadata links the pictures there)")
# Not under build/data: a "data" folder beside the program would make it portable.
set(VORN_METAINFO ${CMAKE_BINARY_DIR}/desktop/${VORN_APP_ID}.metainfo.xml)
configure_file(data/${VORN_APP_ID}.metainfo.xml.in ${VORN_METAINFO} @ONLY)

install(TARGETS de-radarede RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${VORN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORN_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${VORN_ICON_SIZES})
  install(FILES ${VORN_ICON_DIR}/${size}x${size}/apps/${VORN_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VORN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The Debian package: the install rules under /usr. Its library dependencies come from the
# program itself (dpkg-shlibdeps), so it asks for what the launcher runs with and nothing that
# only builds or tests it; xdg-open opens folders and links, the CA bundle verifies TLS.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME de-radarede)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DE Radarede")
set(CPACK_PACKAGE_CONTACT "DE Radarede <support@deradarede.org>" CACHE STRING
  "The package's maintainer, as Debian's Maintainer field wants it")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for Minecraft: Java Edition")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Keeps a library of game instances (a game version, optionally with Forge,\n"
  "NeoForge, Fabric or Quilt, each with its own game folder), installs the game\n"
  "from the official servers, gets a fitting Java, signs in with Microsoft or\n"
  "Ely.by, installs mods and modpacks from Modrinth, and explains crashes.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://deradarede.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, ca-certificates")
# Emoji in the interface's texts; CJK glyphs for the Chinese and Japanese interface.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The tests of all this: the install tree and the package with the desktop's own validators,
# and the packaged menu entry starting the launcher under Xvfb. They share one package, built by
# the first of them.
if(NOT VORN_BUILD_TESTS)
  return()
endif()
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
file(GLOB VORN_PACKAGING_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/packaging/*.cpp)
add_executable(packaging_tests ${VORN_PACKAGING_TEST_SOURCES})
target_compile_options(packaging_tests PRIVATE ${VORN_WARNINGS})
target_link_libraries(packaging_tests PRIVATE vorn_test_support GTest::gtest_main
  PkgConfig::GDK_PIXBUF PkgConfig::GIO_UNIX PkgConfig::X11)
target_compile_definitions(packaging_tests PRIVATE VORN_APP_ID="${VORN_APP_ID}"
  VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORN_BINARY_DIR="${CMAKE_BINARY_DIR}"
  VORN_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(packaging_tests de-radarede)

set(VORN_PACKAGE_TEST_DIR ${CMAKE_BINARY_DIR}/package-test)
add_test(NAME shell_e2e_package
  COMMAND sh -c "command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || exit 77; rm -rf \"$1\" && exec \"$0\" -G DEB --config \"$2\" -B \"$1\""
    ${CMAKE_CPACK_COMMAND} ${VORN_PACKAGE_TEST_DIR} ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set_tests_properties(shell_e2e_package PROPERTIES
  FIXTURES_SETUP vorn_package SKIP_RETURN_CODE 77 TIMEOUT 600)
add_test(NAME shell_e2e_install
  COMMAND sh -c "for t in desktop-file-validate appstreamcli dpkg-deb; do command -v $t >/dev/null || exit 77; done; exec \"$0\" --gtest_filter='InstallTree.*'"
    $<TARGET_FILE:packaging_tests>)
add_test(NAME shell_e2e_desktop_entry
  COMMAND sh -c "for t in xvfb-run Xvfb dbus-run-session dpkg-deb; do command -v $t >/dev/null || exit 77; done; exec xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- \"$0\" --gtest_filter='DesktopEntry.*'"
    $<TARGET_FILE:packaging_tests>)
set_tests_properties(shell_e2e_install shell_e2e_desktop_entry PROPERTIES
  FIXTURES_REQUIRED vorn_package
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "VORN_PACKAGE_DIR=${VORN_PACKAGE_TEST_DIR}")
