# File-system plug-in: the writing commands inside the Downloads folder.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

set(_fs_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(desktop_plugin_fs_resolve STATIC ${_fs_dir}/resolve.cpp)
target_link_libraries(desktop_plugin_fs_resolve PUBLIC desktop_acl)

add_library(desktop_plugin_fs STATIC ${_fs_dir}/fs.cpp)
target_link_libraries(desktop_plugin_fs PUBLIC desktop_acl desktop_plugin_fs_resolve PRIVATE OpenSSL::Crypto)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_plugin_fs_test ${_fs_dir}/tests/fs_test.cpp)
  target_link_libraries(desktop_plugin_fs_test PRIVATE desktop_plugin_fs GTest::gtest_main)
  gtest_discover_tests(desktop_plugin_fs_test TEST_PREFIX "fs_")
endif()

desktop_fuzz_target(fs_fuzz ${_fs_dir}/fuzz/fs_fuzz.cpp desktop_plugin_fs_resolve)

# The page script, loaded into a fake page by Node.
find_program(QW_NODE node)
if(QW_NODE)
  add_test(NAME fs_page_script COMMAND ${QW_NODE} --test ${_fs_dir}/tests/page_script.test.mjs)
endif()
