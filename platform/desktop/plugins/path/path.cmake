# Path arithmetic and base folders ("path").
if(NOT TARGET PkgConfig::QW_PLUGIN_GLIB)
  pkg_check_modules(QW_PLUGIN_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
endif()

add_library(desktop_plugin_path STATIC ${CMAKE_CURRENT_LIST_DIR}/path.cpp)
target_include_directories(desktop_plugin_path PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_path PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::QW_PLUGIN_GLIB)

add_executable(plugin_path_tests ${CMAKE_CURRENT_LIST_DIR}/tests/path_test.cpp)
target_link_libraries(plugin_path_tests PRIVATE desktop_plugin_path GTest::gtest_main)
add_test(NAME plugin_path COMMAND plugin_path_tests)
