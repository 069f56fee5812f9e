# Key-value store plug-in: named JSON stores under the application's data folder.
include(${CMAKE_CURRENT_LIST_DIR}/../../acl/embed_text.cmake)

set(_store_dir ${CMAKE_CURRENT_LIST_DIR})
set(_store_gen)
qw_embed_text(_store_gen desktop::plugins::store_page_api_script ${_store_dir}/store.js)

add_library(desktop_plugin_store STATIC ${_store_dir}/store.cpp ${_store_gen})
target_link_libraries(desktop_plugin_store PUBLIC desktop_acl)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_plugin_store_test ${_store_dir}/tests/store_test.cpp)
  target_link_libraries(desktop_plugin_store_test PRIVATE desktop_plugin_store GTest::gtest_main)
  gtest_discover_tests(desktop_plugin_store_test TEST_PREFIX "store_")
endif()
