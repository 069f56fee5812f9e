# Images as resource ids ("image"), decoded with gdk-pixbuf.
pkg_check_modules(QW_PLUGIN_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_library(desktop_plugin_image STATIC ${CMAKE_CURRENT_LIST_DIR}/image.cpp)
target_include_directories(desktop_plugin_image PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_image PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::QW_PLUGIN_PIXBUF)

add_executable(plugin_image_tests ${CMAKE_CURRENT_LIST_DIR}/tests/image_test.cpp)
target_link_libraries(plugin_image_tests PRIVATE desktop_plugin_image PkgConfig::QW_PLUGIN_PIXBUF GTest::gtest_main)
add_test(NAME plugin_image COMMAND plugin_image_tests)
