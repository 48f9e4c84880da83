# The desktop program: GTK3 + WebKitGTK shell, the embedded interface and main.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
find_program(VORN_NPM npm REQUIRED)

# Build-time tool: the interface build as a Brotli table in a C++ source.
add_executable(embed_ui tools/embed_ui/embed_ui.cpp)
target_compile_options(embed_ui PRIVATE ${VORN_WARNINGS})
target_link_libraries(embed_ui PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(VORN_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
file(GLOB_RECURSE VORN_UI_INPUTS CONFIGURE_DEPENDS
  ${VORN_UI_DIR}/src/* ${VORN_UI_DIR}/static/*)
list(APPEND VORN_UI_INPUTS
  ${VORN_UI_DIR}/package.json ${VORN_UI_DIR}/package-lock.json
  ${VORN_UI_DIR}/svelte.config.js ${VORN_UI_DIR}/vite.config.js ${VORN_UI_DIR}/scripts/licenses.js)
set(VORN_UI_STAMP ${CMAKE_BINARY_DIR}/ui/build.stamp)
set(VORN_EMBED_STAMP ${CMAKE_BINARY_DIR}/ui/embed.stamp)
set(VORN_EMBEDDED_UI ${CMAKE_BINARY_DIR}/generated/embedded_ui.cpp)

# npm ci only when the lock file is newer than the installed packages.
add_custom_command(OUTPUT ${VORN_UI_STAMP}
  COMMAND sh -c "test -f node_modules/.package-lock.json -a ! package-lock.json -nt node_modules/.package-lock.json || ${VORN_NPM} ci --no-audit --no-fund --loglevel=error"
  COMMAND ${VORN_NPM} run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${VORN_UI_STAMP}
  DEPENDS ${VORN_UI_INPUTS}
  WORKING_DIRECTORY ${VORN_UI_DIR}
  COMMENT "Building the interface (ui/)"
  VERBATIM)
add_custom_command(OUTPUT ${VORN_EMBED_STAMP}
  BYPRODUCTS ${VORN_EMBEDDED_UI}
  COMMAND embed_ui ${VORN_UI_DIR}/build ${VORN_EMBEDDED_UI}
  COMMAND ${CMAKE_COMMAND} -E touch ${VORN_EMBED_STAMP}
  DEPENDS ${VORN_UI_STAMP} embed_ui
  COMMENT "Embedding the interface"
  VERBATIM)

file(GLOB VORN_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(de-radarede src/main.cpp ${VORN_SHELL_SOURCES} ${VORN_EMBEDDED_UI} ${VORN_EMBED_STAMP})
target_compile_options(de-radarede PRIVATE ${VORN_WARNINGS})
target_include_directories(de-radarede PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(de-radarede PRIVATE vorn_launcher PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::DBUSMENU)

# Everything below is for the tests.
if(NOT VORN_BUILD_TESTS)
  return()
endif()

# The embedded interface on a loopback port, served like the application scheme, for the
# browser tests.
add_executable(ui_asset_server tests/shell/ui_asset_server.cpp ${VORN_EMBEDDED_UI} ${VORN_EMBED_STAMP})
target_compile_options(ui_asset_server PRIVATE ${VORN_WARNINGS})
target_include_directories(ui_asset_server PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ui_asset_server PRIVATE vorn_launcher PkgConfig::HTTPLIB)

# End-to-end: the real window under Xvfb, driven by WebKitWebDriver.
enable_testing()
add_executable(shell_e2e tests/shell/shell_e2e_test.cpp)
target_compile_options(shell_e2e PRIVATE ${VORN_WARNINGS})
target_link_libraries(shell_e2e PRIVATE vorn_test_support CURL::libcurl nlohmann_json::nlohmann_json GTest::gtest_main PkgConfig::GTK3)
target_compile_definitions(shell_e2e PRIVATE VORN_UI_DICT_DIR="${VORN_UI_DIR}/src/lib/i18n/dict")
add_dependencies(shell_e2e de-radarede)
add_test(NAME shell_e2e
  COMMAND sh -c "command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null || exit 77; exec xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- \"$0\"" $<TARGET_FILE:shell_e2e>)
set_tests_properties(shell_e2e PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "VORN_LAUNCHER=$<TARGET_FILE:de-radarede>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")

# The interface's own tests: unit tests of its modules and stores (Vitest), and its screens in
# Debian's Chromium over a stubbed bridge, served by ui_asset_server (Playwright). Each skips
# (code 77) only when its tool is missing.
add_test(NAME ui_unit
  COMMAND sh -c "test -x node_modules/.bin/vitest || exit 77; exec node_modules/.bin/vitest run --reporter=dot"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_unit PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
add_test(NAME ui_browser
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/run.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
# Its many screens take about four minutes on a busy machine.
set_tests_properties(ui_browser PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# The home screen, its launch questions, the version picker, the import dialog and the doctor.
add_test(NAME ui_browser_screens
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/screens.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_screens PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# The instances screen and the instance view with its tabs.
add_test(NAME ui_browser_instances
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/instances.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_instances PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# The accounts screen and the instance view's share and transfer dialogs.
add_test(NAME ui_browser_accounts
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/accounts.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_accounts PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# The skins screen: its stage, grids, adding and putting on skins, the edit dialog, notices.
add_test(NAME ui_browser_skins
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/skins.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_skins PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# The home screen in German and Japanese: other languages' texts, fallback to English, and fit.
add_test(NAME ui_browser_languages
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/languages.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_languages PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# The content catalogue and the servers screen.
add_test(NAME ui_browser_catalog
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/catalog.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_catalog PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR}")
# Every screen and dialog against the rules they share: the element kit, filled placeholders in
# every language, readable contrast in both themes, placeholders for pictures that do not load.
add_test(NAME ui_browser_kit
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/kit.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_kit PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR};VORN_BROWSER_SKIP=in every language")
# The same walk in all fifteen languages, on its own so the two run side by side.
add_test(NAME ui_browser_kit_languages
  COMMAND sh -c "test -x /usr/bin/chromium -a -d node_modules/playwright-core || exit 77; exec node tests/browser/kit.js"
  WORKING_DIRECTORY ${VORN_UI_DIR})
set_tests_properties(ui_browser_kit_languages PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 1200
  ENVIRONMENT "VORN_UI_SERVER=$<TARGET_FILE:ui_asset_server>;VORN_SHOT_DIR=${CMAKE_BINARY_DIR};VORN_BROWSER_FILTER=in every language")
