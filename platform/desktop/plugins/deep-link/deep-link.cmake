# Deep link: the URL scheme's desktop entry.
add_library(desktop_plugin_deep-link STATIC ${CMAKE_CURRENT_LIST_DIR}/deep-link.cpp)
add_library(desktop_plugin_deep_link ALIAS desktop_plugin_deep-link)
target_include_directories(desktop_plugin_deep-link PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_deep-link PUBLIC nlohmann_json::nlohmann_json)

add_executable(plugin_deep_link_tests ${CMAKE_CURRENT_LIST_DIR}/tests/deep_link_test.cpp)
target_link_libraries(plugin_deep_link_tests PRIVATE desktop_plugin_deep-link GTest::gtest_main)
add_test(NAME plugin_deep_link COMMAND plugin_deep_link_tests)
