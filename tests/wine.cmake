# The Windows suite: the unit tests, cross-built, and the executable-level
# tests against plugin_github.exe, all under Wine in a prefix of this
# build's own (VT_WINEPREFIX, set up by the first test).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every Wine start runs under VT_NO_ASLR (CMakeLists.txt says why), which
# every process a test starts inherits.

# Creating the prefix takes seconds and must not race: one test makes it,
# every other waits for it. It also starts the prefix's wineserver for the
# whole run (persistent, and for a minute after its last program should the
# run be cut short): without it every program start under Wine is a cold
# start of seconds (a server left from a cut-short run serves as well). The
# server and the prefix's background programs (which wineboot starts) get
# none of the test's output: they live on, and a pipe they held would keep
# the test that started them waiting for its end. The last test stops the
# server with its own command.
add_test(NAME wine_prefix COMMAND ${VT_NO_ASLR} ${CMAKE_COMMAND} -E env WINEPREFIX=${VT_WINEPREFIX} WINEDEBUG=-all
                                  sh -c "mkdir -p \"$WINEPREFIX\" && (wineserver -p60 </dev/null >/dev/null 2>&1 || true) &&
                                         wine wineboot </dev/null >/dev/null 2>&1 && wine \"$0\" --meta"
                                  $<TARGET_FILE:plugin_github>)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_server_stop COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${VT_WINEPREFIX}
                                      sh -c "wineserver -k || true")
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# The executable-level tests that hold for the Windows program too; each
# skips, with its reason, the cases Wine cannot show.
set(VT_WINE_E2E test_mcp_exe test_github_tools test_tls test_http_client test_http_tls_io test_settings_store
                test_proxy test_ws_client test_node_client test_senders_daemon test_github_connections
                test_tls_resume test_mcp_clients test_mcp_output test_tool_guards test_github_warm
                test_github_conditional)
# Settings files and the sender list as the program finds them on disk.
list(APPEND VT_WINE_E2E test_settings_files test_senders_file)
# URL hosts refused before the resolver, which reads odd IPv4 spellings too.
list(APPEND VT_WINE_E2E test_url_hosts)
# The roots a user names, and the hint that names them.
list(APPEND VT_WINE_E2E test_trust_bundle)
set(VT_WINE_TESTS "")
foreach(name ${VT_WINE_E2E})
  list(APPEND VT_WINE_TESTS ${CMAKE_SOURCE_DIR}/tests/e2e/${name}.py)
endforeach()
# Tests of the Windows build alone.
file(GLOB wine_only CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/test_*.py)
list(APPEND VT_WINE_TESTS ${wine_only})
# The Linux build beside this one, for the tests that compare the two.
set(VT_LINUX_BUILD_DIR "" CACHE PATH "A Linux build of the same sources (for byte comparisons)")
foreach(t ${VT_WINE_TESTS})
  get_filename_component(name ${t} NAME_WE)
  add_test(NAME wine_e2e_${name} COMMAND ${VT_NO_ASLR} ${Python3_EXECUTABLE} ${t})
  set_tests_properties(wine_e2e_${name} PROPERTIES
    ENVIRONMENT "PLUGIN_GITHUB=$<TARGET_FILE:plugin_github>;VT_SOURCE_DIR=${CMAKE_SOURCE_DIR};VT_BUILD_DIR=${CMAKE_BINARY_DIR};WINEPREFIX=${VT_WINEPREFIX};WINEDEBUG=-all;VT_LINUX_BUILD_DIR=${VT_LINUX_BUILD_DIR}"
    FIXTURES_REQUIRED wine
    TIMEOUT 900)
endforeach()

# The unit tests, cross-built with GoogleTest from its Debian sources.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
# A connect refused at once with "try again" comes from a full Unix-domain
# backlog, which only Linux has.
list(REMOVE_ITEM unit_sources ${CMAKE_SOURCE_DIR}/tests/unit/test_connect.cpp)
add_executable(vt_unit ${unit_sources} ${VT_WINDOWS_RC})
target_link_libraries(vt_unit PRIVATE vt gtest gtest_main)
target_compile_options(vt_unit PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/unit/portable.h)
# The source folder as a Windows program names it (Wine's drive Z: is the
# Unix root).
string(REPLACE "/" "\\" VT_SOURCE_DIR_WIN "Z:${CMAKE_SOURCE_DIR}")
add_test(NAME wine_unit COMMAND vt_unit)
set_tests_properties(wine_unit PROPERTIES
  ENVIRONMENT "VT_SOURCE_DIR=${VT_SOURCE_DIR_WIN};WINEPREFIX=${VT_WINEPREFIX};WINEDEBUG=-all"
  FIXTURES_REQUIRED wine
  TIMEOUT 900)
