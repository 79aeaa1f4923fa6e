find_package(benchmark REQUIRED)
file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
foreach(src ${bench_sources})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE vt benchmark::benchmark)
endforeach()

# The floor program the whole-process benchmarks are measured against.
add_executable(floor ${CMAKE_SOURCE_DIR}/bench/floor.c)
target_link_options(floor PRIVATE -static)

# The launcher the whole-process benchmarks time their commands with.
add_executable(spawn ${CMAKE_SOURCE_DIR}/bench/spawn.c)
target_link_options(spawn PRIVATE -static)

# The lock-step client: request, wait for the answer, next request.
add_executable(lockstep ${CMAKE_SOURCE_DIR}/bench/lockstep.c)
target_link_options(lockstep PRIVATE -static)
