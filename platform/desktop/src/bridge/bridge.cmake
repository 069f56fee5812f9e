# The page <-> native bridge: message reading, dispatch, the channel outbox and the page's bridge
# scripts (no GTK, so the fuzzer takes it alone); the window's side (page_channel.cpp) is in `desktop`.
set(_bridge_dir ${CMAKE_CURRENT_LIST_DIR})
set(_bridge_gen ${CMAKE_CURRENT_BINARY_DIR}/bridge)

# What both ends of the bridge must agree on: filled into its C++ header and into its page scripts.
set(DESKTOP_IPC_EVENT "desktop:ipc")
set(DESKTOP_REPLY_EVENT "desktop:ipc-reply")
set(DESKTOP_BRIDGE_WORLD "desktop-bridge")
set(DESKTOP_BRIDGE_HANDLER "desktop")
set(DESKTOP_PARTS_HANDLER "desktop-parts")
set(DESKTOP_PART_MARK 1)
set(DESKTOP_PART_CHARS 524288)
configure_file(${_bridge_dir}/bridge_constants.h.in ${_bridge_gen}/desktop/bridge_constants.h @ONLY)
configure_file(${_bridge_dir}/page_init.js ${_bridge_gen}/page_init.js @ONLY)
configure_file(${_bridge_dir}/bridge_world.js ${_bridge_gen}/bridge_world.js @ONLY)

add_library(desktop_bridge STATIC
  ${_bridge_dir}/message.cpp
  ${_bridge_dir}/dispatch.cpp
  ${_bridge_dir}/channel_outbox.cpp
  ${_bridge_dir}/page_scripts.cpp)
target_include_directories(desktop_bridge PUBLIC ${_bridge_dir}/../../include ${_bridge_gen})
target_link_libraries(desktop_bridge PUBLIC desktop_acl nlohmann_json::nlohmann_json)
desktop_embed_js(desktop_bridge desktop_page_init_js ${_bridge_gen}/page_init.js)
desktop_embed_js(desktop_bridge desktop_bridge_world_js ${_bridge_gen}/bridge_world.js)
desktop_fuzz_target(message_fuzz ${_bridge_dir}/../../fuzz/message_fuzz.cpp desktop_bridge)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_bridge_tests ${_bridge_dir}/tests/bridge_test.cpp)
  target_link_libraries(desktop_bridge_tests PRIVATE desktop_bridge GTest::gtest_main)
  gtest_discover_tests(desktop_bridge_tests TEST_PREFIX "bridge_" DISCOVERY_MODE PRE_TEST)
  find_program(_bridge_node node)
  if(_bridge_node)
    foreach(script page_init bridge_world)
      add_test(NAME bridge_script_parses_${script} COMMAND ${_bridge_node} --check ${_bridge_gen}/${script}.js)
    endforeach()
  endif()
endif()
