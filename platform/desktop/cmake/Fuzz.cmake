# desktop_fuzz_target(<name> <source> <library>): a libFuzzer target, built with -DQW_FUZZ=ON (clang).
if(QW_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QW_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ (see scripts/fuzz.sh)")
endif()

function(desktop_fuzz_target name source library)
  if(NOT QW_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${library})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
