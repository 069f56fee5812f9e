# Serving the embedded web assets: request resolution, content types and stream decoding.
if(NOT TARGET PkgConfig::QW_BROTLIDEC)
  pkg_check_modules(QW_BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
endif()

add_library(desktop_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/serve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brotli_stream.cpp)
target_include_directories(desktop_assets PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}/../include
  ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(desktop_assets PUBLIC PkgConfig::QW_BROTLIDEC)
set_target_properties(desktop_assets PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(NOT TARGET PkgConfig::QW_BROTLIENC)
  pkg_check_modules(QW_BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
endif()
add_executable(assets_serve_test ${CMAKE_CURRENT_LIST_DIR}/tests/serve_test.cpp)
target_link_libraries(assets_serve_test PRIVATE desktop_assets PkgConfig::QW_BROTLIENC GTest::gtest_main)
add_test(NAME assets_serve_test COMMAND assets_serve_test)
