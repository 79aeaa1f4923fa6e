# Every tests/fuzz/fuzz_*.cpp is one libFuzzer target; its seed corpus lives in
# tests/fuzz/corpus/<target name>/.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
foreach(src ${fuzz_sources})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE vt)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endforeach()
