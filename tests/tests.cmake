# The Windows build runs its own suite under Wine.
if(WIN32)
  include(${CMAKE_SOURCE_DIR}/tests/wine.cmake)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(vt_unit ${unit_sources})
target_link_libraries(vt_unit PRIVATE vt GTest::gtest GTest::gtest_main)
gtest_discover_tests(vt_unit DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "VT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# Executable-level tests: each tests/e2e/test_*.py drives the built program
# (and any local peers it starts) as its users do.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB e2e_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(t ${e2e_tests})
  get_filename_component(name ${t} NAME_WE)
  add_test(NAME e2e_${name} COMMAND ${Python3_EXECUTABLE} ${t})
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "PLUGIN_GITHUB=$<TARGET_FILE:plugin_github>;VT_SOURCE_DIR=${CMAKE_SOURCE_DIR};VT_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endforeach()
