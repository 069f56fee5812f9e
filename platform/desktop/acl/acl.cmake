# Command admission over the compiled-in capability list (capabilities.json).
include(${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)

set(_acl_dir ${CMAKE_CURRENT_LIST_DIR})
set(_acl_gen)
qw_embed_text(_acl_gen desktop::acl::compiled_in_list_text ${_acl_dir}/capabilities.json)

add_library(desktop_acl STATIC ${_acl_dir}/acl.cpp ${_acl_dir}/glob.cpp ${_acl_gen})
target_include_directories(desktop_acl PUBLIC ${_acl_dir}/../include ${_acl_dir}/..)
target_link_libraries(desktop_acl PUBLIC nlohmann_json::nlohmann_json)
set_target_properties(desktop_acl PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_acl_test ${_acl_dir}/tests/acl_test.cpp)
  target_link_libraries(desktop_acl_test PRIVATE desktop_acl GTest::gtest_main)
  gtest_discover_tests(desktop_acl_test TEST_PREFIX "acl_")
endif()

desktop_fuzz_target(acl_fuzz ${_acl_dir}/fuzz/acl_fuzz.cpp desktop_acl)
