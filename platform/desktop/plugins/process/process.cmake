# Process: exit and restart on the page's request.
if(NOT TARGET PkgConfig::QW_PLUGIN_GLIB)
  pkg_check_modules(QW_PLUGIN_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
endif()

add_library(desktop_plugin_process STATIC ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_include_directories(desktop_plugin_process PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_process
  PUBLIC nlohmann_json::nlohmann_json PRIVATE desktop_plugin_single-instance PkgConfig::QW_PLUGIN_GLIB)

add_executable(plugin_process_probe ${CMAKE_CURRENT_LIST_DIR}/tests/probe.cpp)
target_link_libraries(plugin_process_probe PRIVATE
  desktop_plugin_process desktop_plugin_single-instance PkgConfig::QW_PLUGIN_GLIB)
add_executable(plugin_process_tests ${CMAKE_CURRENT_LIST_DIR}/tests/process_test.cpp)
target_link_libraries(plugin_process_tests PRIVATE GTest::gtest_main)
target_compile_definitions(plugin_process_tests PRIVATE PROBE_PATH="$<TARGET_FILE:plugin_process_probe>")
add_dependencies(plugin_process_tests plugin_process_probe)
add_test(NAME plugin_process COMMAND plugin_process_tests)
