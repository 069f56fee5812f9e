# OS-global shortcuts: X11 key grabs on the root window through GDK.
if(NOT TARGET PkgConfig::QW_PLUGIN_GTK3)
  pkg_check_modules(QW_PLUGIN_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
pkg_check_modules(QW_PLUGIN_X11 REQUIRED IMPORTED_TARGET x11 xtst)

add_library(desktop_plugin_global-shortcut STATIC
  ${CMAKE_CURRENT_LIST_DIR}/accelerator.cpp ${CMAKE_CURRENT_LIST_DIR}/global-shortcut.cpp)
add_library(desktop_plugin_global_shortcut ALIAS desktop_plugin_global-shortcut)
target_include_directories(desktop_plugin_global-shortcut PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_global-shortcut
  PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::QW_PLUGIN_GTK3 PkgConfig::QW_PLUGIN_X11)

add_executable(plugin_global_shortcut_tests ${CMAKE_CURRENT_LIST_DIR}/tests/global_shortcut_test.cpp)
target_link_libraries(plugin_global_shortcut_tests PRIVATE
  desktop_plugin_global-shortcut PkgConfig::QW_PLUGIN_GTK3 PkgConfig::QW_PLUGIN_X11 GTest::gtest_main)
add_test(NAME plugin_global_shortcut COMMAND plugin_global_shortcut_tests)
# Synthesised key presses reach the whole display: keep other keyboard tests apart.
set_tests_properties(plugin_global_shortcut PROPERTIES RESOURCE_LOCK x11_keyboard)

# The page script, loaded into a fake page by Node.
find_program(QW_NODE node)
if(QW_NODE)
  add_test(NAME plugin_global_shortcut_page_script
    COMMAND ${QW_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/tests/page_script.test.mjs)
endif()
