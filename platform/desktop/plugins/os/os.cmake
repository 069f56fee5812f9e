# Operating-system information for the page.
add_library(desktop_plugin_os STATIC ${CMAKE_CURRENT_LIST_DIR}/os.cpp)
target_include_directories(desktop_plugin_os PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_os PUBLIC nlohmann_json::nlohmann_json)

add_executable(plugin_os_tests ${CMAKE_CURRENT_LIST_DIR}/tests/os_test.cpp)
target_link_libraries(plugin_os_tests PRIVATE desktop_plugin_os GTest::gtest_main)
add_test(NAME plugin_os COMMAND plugin_os_tests)

# The page script, loaded into a fake page by Node.
find_program(QW_NODE node)
if(QW_NODE)
  add_test(NAME plugin_os_page_script COMMAND ${QW_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/tests/page_script.test.mjs)
endif()
