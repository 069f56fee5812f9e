# Authentication bridge plug-in: the publishable key and the client state kept in a key-value store.

set(_clerk_dir ${CMAKE_CURRENT_LIST_DIR})

# The publishable key compiled into the shell. Unless set by hand it follows the local cloud's build
# values (<QW_CLOUD_DIR>/app.env), read again whenever that file changes.
set(_clerk_env ${QW_CLOUD_DIR}/app.env)
set(_clerk_env_key "")
if(EXISTS ${_clerk_env})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_clerk_env})
  file(STRINGS ${_clerk_env} _clerk_lines REGEX "^QW_CLERK_PUBLISHABLE_KEY=")
  if(_clerk_lines)
    list(GET _clerk_lines -1 _clerk_line)
    string(REGEX REPLACE "^QW_CLERK_PUBLISHABLE_KEY=\"?([^\"]*)\"?[ \t\r]*$" "\\1" _clerk_env_key "${_clerk_line}")
  endif()
endif()
if(NOT DEFINED CACHE{QW_CLERK_PUBLISHABLE_KEY} OR "$CACHE{QW_CLERK_PUBLISHABLE_KEY}" STREQUAL "$CACHE{_QW_CLERK_KEY_FROM_ENV}")
  set(QW_CLERK_PUBLISHABLE_KEY "${_clerk_env_key}" CACHE STRING
    "Publishable key of the authentication service (default: from the local cloud's app.env)" FORCE)
  set(_QW_CLERK_KEY_FROM_ENV "${_clerk_env_key}" CACHE INTERNAL "")
endif()
if(NOT QW_CLERK_PUBLISHABLE_KEY)
  message(STATUS "QW_CLERK_PUBLISHABLE_KEY is empty: run `make web` (it creates ${_clerk_env}) or set it")
endif()

if(NOT TARGET desktop_plugin_store)
  message(WARNING "The clerk plug-in needs the store plug-in (add store to DESKTOP_PLUGINS before clerk); not built")
  return()
endif()

add_library(desktop_plugin_clerk STATIC ${_clerk_dir}/clerk.cpp)
target_include_directories(desktop_plugin_clerk PUBLIC ${_clerk_dir})
target_link_libraries(desktop_plugin_clerk PUBLIC desktop_plugin_store)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  add_executable(desktop_plugin_clerk_test ${_clerk_dir}/tests/clerk_test.cpp)
  target_link_libraries(desktop_plugin_clerk_test PRIVATE desktop_plugin_clerk GTest::gtest_main)
  gtest_discover_tests(desktop_plugin_clerk_test TEST_PREFIX "plugin_clerk_")
endif()

# The real shell restarted over one data folder; its targets are defined after this file.
function(_clerk_shell_test dir)
  find_program(QW_NODE node)
  if(QW_NODE AND TARGET quendelworth-notes-probe AND TARGET desktop_plugin_clerk AND EXISTS /usr/bin/WebKitWebDriver)
    add_test(NAME plugin_clerk_shell_restart COMMAND ${QW_NODE} --test ${dir}/tests/shell_restart.test.mjs)
    set_tests_properties(plugin_clerk_shell_restart PROPERTIES
      ENVIRONMENT "QW_APP_BINARY=$<TARGET_FILE:quendelworth-notes-test>;QW_PROBE_BINARY=$<TARGET_FILE:quendelworth-notes-probe>"
      TIMEOUT 180)
  endif()
endfunction()
cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _clerk_shell_test [[${_clerk_dir}]])")
