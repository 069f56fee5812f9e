# HTTP client plug-in over libcurl.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(Threads REQUIRED)

set(_http_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(desktop_plugin_http STATIC ${_http_dir}/http.cpp)
target_link_libraries(desktop_plugin_http PUBLIC desktop_acl PRIVATE desktop_trusted_cert CURL::libcurl OpenSSL::Crypto Threads::Threads)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_plugin_http_test ${_http_dir}/tests/http_test.cpp)
  target_link_libraries(desktop_plugin_http_test PRIVATE desktop_plugin_http OpenSSL::SSL OpenSSL::Crypto
                                                         Threads::Threads GTest::gtest_main)
  target_include_directories(desktop_plugin_http_test PRIVATE ${_http_dir}/../..)
  gtest_discover_tests(desktop_plugin_http_test TEST_PREFIX "http_")
endif()

# The page script, loaded into a fake page by Node.
find_program(QW_NODE node)
if(QW_NODE)
  add_test(NAME http_page_script COMMAND ${QW_NODE} --test ${_http_dir}/tests/page_script.test.mjs)
endif()
