# Key-value store plug-in: named JSON stores under the application's data folder.

set(_store_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(desktop_plugin_store STATIC ${_store_dir}/store.cpp)
target_link_libraries(desktop_plugin_store PUBLIC desktop_acl)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_plugin_store_test ${_store_dir}/tests/store_test.cpp)
  target_link_libraries(desktop_plugin_store_test PRIVATE desktop_plugin_store GTest::gtest_main)
  gtest_discover_tests(desktop_plugin_store_test TEST_PREFIX "store_")
endif()

# The page script, loaded into a fake page by Node.
find_program(QW_NODE node)
if(QW_NODE)
  add_test(NAME store_page_script COMMAND ${QW_NODE} --test ${_store_dir}/tests/page_script.test.mjs)
endif()
