# URL opener: the desktop's default handlers, inside the plug-in's address scope.
pkg_check_modules(QW_PLUGIN_GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(desktop_plugin_opener STATIC ${CMAKE_CURRENT_LIST_DIR}/opener.cpp)
target_include_directories(desktop_plugin_opener PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_opener PUBLIC nlohmann_json::nlohmann_json desktop_test_hooks PRIVATE PkgConfig::QW_PLUGIN_GIO)

add_executable(plugin_opener_tests ${CMAKE_CURRENT_LIST_DIR}/tests/opener_test.cpp)
target_link_libraries(plugin_opener_tests PRIVATE desktop_plugin_opener GTest::gtest_main)
add_test(NAME plugin_opener COMMAND plugin_opener_tests)
