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

# The AppStream metadata names this version and its release date (the changelog's too).
set(VORN_RELEASE_DATE 2026-12-28)
# Not under build/data: a "data" folder beside the program would make it portable.
set(VORN_METAINFO ${CMAKE_BINARY_DIR}/desktop/${VORN_APP_ID}.metainfo.xml)
configure_file(data/${VORN_APP_ID}.metainfo.xml.in ${VORN_METAINFO} @ONLY)

# Whoever builds the package is its maintainer and signs its changelog, as Debian's tools have
# it: DEBFULLNAME and DEBEMAIL, else the checkout's git identity, else login@host.
function(vorn_default_maintainer out)
  set(name "$ENV{DEBFULLNAME}")
  set(mail "$ENV{DEBEMAIL}")
  if(mail MATCHES "<")
    set(${out} "${mail}" PARENT_SCOPE)
    return()
  endif()
  find_program(VORN_GIT git)
  foreach(key name mail)
    if("${${key}}" STREQUAL "" AND VORN_GIT)
      set(git_key user.name)
      if(key STREQUAL "mail")
        set(git_key user.email)
      endif()
      execute_process(COMMAND ${VORN_GIT} -C ${CMAKE_SOURCE_DIR} config ${git_key}
        OUTPUT_VARIABLE ${key} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endforeach()
  if(name STREQUAL "")
    set(name "$ENV{USER}")
  endif()
  if(mail STREQUAL "")
    cmake_host_system_information(RESULT host QUERY FQDN)
    set(mail "$ENV{USER}@${host}")
  endif()
  set(${out} "${name} <${mail}>" PARENT_SCOPE)
endfunction()
vorn_default_maintainer(VORN_DEFAULT_MAINTAINER)
set(VORN_PACKAGE_MAINTAINER "${VORN_DEFAULT_MAINTAINER}" CACHE STRING
  "The Debian package's maintainer, \"Name <address>\" (by default whoever builds it)")

# The package's documents: the copyright file (the project's licence and those of the npm
# packages the built interface includes, from its licenses.txt), the changelog and the manual
# page, compressed as Debian wants them. The program depends on them, so that a build of the
# program alone (scripts/package) has everything the install rules name.
set(VORN_DOC_DIR ${CMAKE_BINARY_DIR}/desktop/doc)
set(VORN_COPYRIGHT ${VORN_DOC_DIR}/copyright)
set(VORN_CHANGELOG_GZ ${VORN_DOC_DIR}/changelog.gz)
set(VORN_MAN_PAGE_GZ ${VORN_DOC_DIR}/de-radarede.6.gz)
configure_file(data/debian/changelog.in ${VORN_DOC_DIR}/changelog @ONLY)
configure_file(data/debian/de-radarede.6.in ${VORN_DOC_DIR}/de-radarede.6 @ONLY)
find_program(VORN_NODE node REQUIRED)
find_program(VORN_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${VORN_COPYRIGHT}
  COMMAND ${VORN_NODE} ${CMAKE_SOURCE_DIR}/ui/scripts/copyright.js
    ${CMAKE_SOURCE_DIR}/data/debian/copyright.in ${CMAKE_SOURCE_DIR}/ui/build/licenses.txt
    ${VORN_COPYRIGHT}
  DEPENDS ${VORN_UI_STAMP} ${CMAKE_SOURCE_DIR}/data/debian/copyright.in
    ${CMAKE_SOURCE_DIR}/ui/scripts/copyright.js ${CMAKE_SOURCE_DIR}/ui/scripts/licenses.js
  COMMENT "Writing the copyright file"
  VERBATIM)
foreach(doc changelog de-radarede.6)
  add_custom_command(OUTPUT ${VORN_DOC_DIR}/${doc}.gz
    COMMAND ${VORN_GZIP} -9nkf ${VORN_DOC_DIR}/${doc}
    DEPENDS ${VORN_DOC_DIR}/${doc}
    VERBATIM)
endforeach()
add_custom_target(vorn_package_docs DEPENDS ${VORN_COPYRIGHT} ${VORN_CHANGELOG_GZ} ${VORN_MAN_PAGE_GZ})
add_dependencies(de-radarede vorn_package_docs)

install(TARGETS de-radarede RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${VORN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORN_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${VORN_ICON_SIZES})
  install(FILES ${VORN_ICON_DIR}/${size}x${size}/apps/${VORN_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VORN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VORN_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${VORN_COPYRIGHT} ${VORN_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/de-radarede)

# Every `cmake --install` keeps a manifest of its own, one per prefix, in build/installed/:
# scripts/uninstall PREFIX removes what it lists. install_manifest.txt cannot serve, as the
# package build's staged install under /usr writes over it. A staged install (DESTDIR) puts
# nothing where its paths say, so it keeps none.
install(CODE "set(VORN_INSTALLS_DIR \"${CMAKE_BINARY_DIR}/installed\")")
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    string(SHA1 key "${CMAKE_INSTALL_PREFIX}")
    set(manifest "${VORN_INSTALLS_DIR}/${key}.txt")
    set(files ${CMAKE_INSTALL_MANIFEST_FILES})
    if(EXISTS "${manifest}")
      file(STRINGS "${manifest}" earlier)
      list(POP_FRONT earlier)
      list(APPEND files ${earlier})
      list(REMOVE_DUPLICATES files)
    endif()
    list(JOIN files "\n" listed)
    file(WRITE "${manifest}" "prefix ${CMAKE_INSTALL_PREFIX}\n${listed}\n")
  endif()
]])

# The Debian package: the install rules under /usr, the program in /usr/games as the section
# says (cmake/package_games.cmake moves it there). Its library dependencies come from the
# program itself (dpkg-shlibdeps), so it asks for what the launcher runs with and nothing that
# only builds or tests it; xdg-open opens folders and links, the CA bundle verifies TLS.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME de-radarede)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DE Radarede")
set(CPACK_PACKAGE_CONTACT "${VORN_PACKAGE_MAINTAINER}")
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
# Emoji in the interface's texts; CJK glyphs for the Chinese and Japanese interface;
# secret-tool, which clears the account key from the keyring after an uninstall.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk, libsecret-tools")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_games.cmake)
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
# With the program's own table of the interface, to read the notices it carries.
add_executable(packaging_tests ${VORN_PACKAGING_TEST_SOURCES} ${VORN_EMBEDDED_UI} ${VORN_EMBED_STAMP})
target_compile_options(packaging_tests PRIVATE ${VORN_WARNINGS})
target_link_libraries(packaging_tests PRIVATE vorn_test_support GTest::gtest_main
  PkgConfig::GDK_PIXBUF PkgConfig::GIO_UNIX PkgConfig::X11)
target_compile_definitions(packaging_tests PRIVATE VORN_APP_ID="${VORN_APP_ID}"
  VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORN_BINARY_DIR="${CMAKE_BINARY_DIR}"
  VORN_CMAKE_COMMAND="${CMAKE_COMMAND}" VORN_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}")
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
add_test(NAME shell_e2e_package_contents
  COMMAND sh -c "for t in dpkg-deb dpkg-parsechangelog readelf man; do command -v $t >/dev/null || exit 77; done; exec \"$0\" --gtest_filter='Package.*:ProjectLicence.*'"
    $<TARGET_FILE:packaging_tests>)
add_test(NAME shell_e2e_lintian
  COMMAND sh -c "command -v lintian >/dev/null || exit 77; exec \"$0\" --gtest_filter='Lintian.*'"
    $<TARGET_FILE:packaging_tests>)
# It builds a package of its own after installing, as a packager would.
add_test(NAME shell_e2e_uninstall
  COMMAND sh -c "command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || exit 77; exec \"$0\" --gtest_filter='Uninstall.*:Readme.*'"
    $<TARGET_FILE:packaging_tests>)
set_tests_properties(shell_e2e_install shell_e2e_desktop_entry shell_e2e_package_contents
  shell_e2e_lintian shell_e2e_uninstall PROPERTIES
  FIXTURES_REQUIRED vorn_package
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "VORN_PACKAGE_DIR=${VORN_PACKAGE_TEST_DIR}")
