# Tray icons ("tray") as StatusNotifier items over GDBus.
pkg_check_modules(QW_PLUGIN_GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(desktop_plugin_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray.cpp)
target_include_directories(desktop_plugin_tray PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_tray PUBLIC nlohmann_json::nlohmann_json
  PRIVATE desktop_plugin_image PkgConfig::QW_PLUGIN_GIO)

# A status area of the tests' own, on a private session bus.
add_executable(status_notifier_host ${CMAKE_CURRENT_LIST_DIR}/tests/status_notifier_host.cpp)
target_link_libraries(status_notifier_host PRIVATE PkgConfig::QW_PLUGIN_GIO)
add_executable(plugin_tray_tests ${CMAKE_CURRENT_LIST_DIR}/tests/tray_test.cpp)
target_link_libraries(plugin_tray_tests PRIVATE desktop_plugin_tray desktop_plugin_image PkgConfig::QW_PLUGIN_GIO
  GTest::gtest_main)
target_compile_definitions(plugin_tray_tests PRIVATE STATUS_NOTIFIER_HOST="$<TARGET_FILE:status_notifier_host>")
add_dependencies(plugin_tray_tests status_notifier_host)
add_test(NAME plugin_tray COMMAND plugin_tray_tests)
