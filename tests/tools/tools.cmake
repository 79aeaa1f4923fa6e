# Test-only programs that drive library parts from executable-level tests and
# benchmarks; each tests/tools/*.cpp is one program of the same name.
file(GLOB tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp)
foreach(src ${tool_sources})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE vt)
  if(WIN32)
    # setenv and unsetenv, which the Windows C runtime lacks.
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/unit/portable.h)
  endif()
endforeach()
