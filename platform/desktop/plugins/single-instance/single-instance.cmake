# Single running instance: a Unix socket in the user's runtime folder.
set(QW_APP_IDENTIFIER "app.quendelworth.notes" CACHE STRING "Application identifier (names the instance socket)")

add_library(desktop_plugin_single-instance STATIC ${CMAKE_CURRENT_LIST_DIR}/single-instance.cpp)
add_library(desktop_plugin_single_instance ALIAS desktop_plugin_single-instance)
target_include_directories(desktop_plugin_single-instance PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_compile_definitions(desktop_plugin_single-instance PRIVATE QW_APP_IDENTIFIER="${QW_APP_IDENTIFIER}")
target_link_libraries(desktop_plugin_single-instance PUBLIC nlohmann_json::nlohmann_json)

add_executable(plugin_single_instance_probe ${CMAKE_CURRENT_LIST_DIR}/tests/probe.cpp)
target_link_libraries(plugin_single_instance_probe PRIVATE desktop_plugin_single-instance)
add_executable(plugin_single_instance_tests ${CMAKE_CURRENT_LIST_DIR}/tests/single_instance_test.cpp)
target_link_libraries(plugin_single_instance_tests PRIVATE desktop_plugin_single-instance GTest::gtest_main)
target_compile_definitions(plugin_single_instance_tests PRIVATE
  PROBE_PATH="$<TARGET_FILE:plugin_single_instance_probe>")
add_dependencies(plugin_single_instance_tests plugin_single_instance_probe)
add_test(NAME plugin_single_instance COMMAND plugin_single_instance_tests)
