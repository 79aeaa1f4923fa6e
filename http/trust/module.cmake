# The embedded root bundle, generated from the public root set that Debian's
# ca-certificates package ships (not the machine's local additions), or from
# the assembled system bundle where that folder is missing. The generator is a
# host tool on the TLS library, so the anchors are decoded once at build time.
file(GLOB VT_CA_INPUTS /usr/share/ca-certificates/mozilla/*.crt)
if(NOT VT_CA_INPUTS)
  set(VT_CA_INPUTS /etc/ssl/certs/ca-certificates.crt)
endif()
list(SORT VT_CA_INPUTS)
set(VT_CA_BUNDLE_SRC ${CMAKE_BINARY_DIR}/generated/ca_bundle.cpp)
set(VT_CA_LIST ${CMAKE_BINARY_DIR}/generated/ca_bundle_inputs.txt)
string(REPLACE ";" "\n" vt_ca_lines "${VT_CA_INPUTS}")
file(WRITE ${VT_CA_LIST}.new "${vt_ca_lines}\n")
file(COPY_FILE ${VT_CA_LIST}.new ${VT_CA_LIST} ONLY_IF_DIFFERENT)

if(CMAKE_CROSSCOMPILING)
  # The generator runs here, on the build machine: build it with the host's
  # compiler and the host's BearSSL, not for the target.
  find_program(VT_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(VT_CA_GEN ${CMAKE_BINARY_DIR}/host/vt_ca_gen)
  add_custom_command(
    OUTPUT ${VT_CA_GEN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${VT_HOST_CXX} -std=c++20 -O2 -o ${VT_CA_GEN} ${CMAKE_CURRENT_LIST_DIR}/gen/ca_gen.cpp -lbearssl
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gen/ca_gen.cpp
    COMMENT "Building the host root-bundle generator"
    VERBATIM)
else()
  add_executable(vt_ca_gen ${CMAKE_CURRENT_LIST_DIR}/gen/ca_gen.cpp)
  target_include_directories(vt_ca_gen PRIVATE ${BEARSSL_INCLUDE_DIR})
  target_link_libraries(vt_ca_gen PRIVATE ${BEARSSL_LIBRARY})
  set(VT_CA_GEN vt_ca_gen)
endif()
add_custom_command(
  OUTPUT ${VT_CA_BUNDLE_SRC}
  COMMAND ${VT_CA_GEN} ${VT_CA_BUNDLE_SRC} ${VT_CA_LIST}
  DEPENDS ${VT_CA_GEN} ${VT_CA_LIST} ${VT_CA_INPUTS}
  COMMENT "Embedding the root bundle in ${VT_CA_BUNDLE_SRC}"
  VERBATIM)
target_sources(vt PRIVATE ${VT_CA_BUNDLE_SRC})
