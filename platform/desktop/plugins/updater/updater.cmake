# Updater: signed updates checked with libsodium, fetched with libcurl, unpacked with zlib.
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(QW_PLUGIN_SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(desktop_plugin_updater STATIC ${CMAKE_CURRENT_LIST_DIR}/updater.cpp)
target_include_directories(desktop_plugin_updater PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(desktop_plugin_updater
  PUBLIC nlohmann_json::nlohmann_json PRIVATE desktop desktop_trusted_cert CURL::libcurl ZLIB::ZLIB PkgConfig::QW_PLUGIN_SODIUM)

if(TARGET GTest::gtest_main)
  include(GoogleTest)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
  add_executable(plugin_updater_tests ${CMAKE_CURRENT_LIST_DIR}/tests/updater_test.cpp)
  target_link_libraries(plugin_updater_tests PRIVATE desktop_plugin_updater desktop PkgConfig::QW_PLUGIN_SODIUM
    ZLIB::ZLIB OpenSSL::SSL OpenSSL::Crypto GTest::gtest_main)
  target_include_directories(plugin_updater_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
  gtest_discover_tests(plugin_updater_tests TEST_PREFIX "updater_" DISCOVERY_MODE PRE_TEST)
endif()
