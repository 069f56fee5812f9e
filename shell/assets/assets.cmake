# The web app's assets, compressed into the program when it is built.
enable_language(ASM)

set(QW_ASSETS_BROTLI_QUALITY 11 CACHE STRING "Brotli quality (0-11) of the embedded web assets")
# Source maps are embedded in debug builds only; other builds leave them beside, in the dist folder.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_qw_maps_default ON)
else()
  set(_qw_maps_default OFF)
endif()
option(QW_EMBED_SOURCE_MAPS "Embed the web app's source maps in the program" ${_qw_maps_default})
set(_qw_assets_flags --quality ${QW_ASSETS_BROTLI_QUALITY})
if(NOT QW_EMBED_SOURCE_MAPS)
  list(APPEND _qw_assets_flags --no-source-maps)
endif()
set(_qw_assets_out ${CMAKE_CURRENT_BINARY_DIR}/generated_assets)
set(_qw_assets_generated
  ${_qw_assets_out}/assets.bin
  ${_qw_assets_out}/assets.S
  ${_qw_assets_out}/assets_table.cpp
  ${_qw_assets_out}/assets.digest)

# Runs on every build; the tool rewrites its outputs only when the content of the web app changed.
add_custom_target(qw_embedded_assets_table
  COMMAND qw-embed-assets ${QW_DIST_DIR} ${_qw_assets_out} ${_qw_assets_flags}
  BYPRODUCTS ${_qw_assets_generated}
  COMMENT "Embedding the web app from ${QW_DIST_DIR}"
  VERBATIM)

add_library(qw_embedded_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/embedded_assets.cpp
  ${_qw_assets_out}/assets_table.cpp
  ${_qw_assets_out}/assets.S)
set_source_files_properties(${_qw_assets_out}/assets.S PROPERTIES OBJECT_DEPENDS ${_qw_assets_out}/assets.bin)
add_dependencies(qw_embedded_assets qw_embedded_assets_table)
target_include_directories(qw_embedded_assets PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${_qw_assets_out})
target_link_libraries(qw_embedded_assets PUBLIC desktop_assets)

if(NOT TARGET OpenSSL::Crypto)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()
add_executable(assets_embedded_test ${CMAKE_CURRENT_LIST_DIR}/tests/embedded_test.cpp)
target_link_libraries(assets_embedded_test PRIVATE qw_embedded_assets OpenSSL::Crypto GTest::gtest_main)
add_test(NAME assets_embedded_test COMMAND assets_embedded_test)

add_executable(assets_generator_test ${CMAKE_CURRENT_LIST_DIR}/tests/generator_test.cpp)
target_link_libraries(assets_generator_test PRIVATE GTest::gtest_main)
target_compile_definitions(assets_generator_test PRIVATE QW_EMBED_TOOL="$<TARGET_FILE:qw-embed-assets>")
add_dependencies(assets_generator_test qw-embed-assets)
add_test(NAME assets_generator_test COMMAND assets_generator_test)
