# Checks that the contract's headers are the ones recorded for its version:
#   cmake "-DHEADERS=a.h;b.h" -DVERSION_HEADER=backend.h -DRECORD=contract_versions.txt -P contract_check.cmake
# A window module of another build is refused by its version only, so a
# change to what the command and the module share needs a version of its own.
# Comments and spacing are not the contract and are left out of the digest.
cmake_minimum_required(VERSION 3.25)
set(code "")
list(SORT HEADERS)
foreach(header IN LISTS HEADERS)
  file(READ "${header}" text)
  get_filename_component(name "${header}" NAME)
  string(APPEND code "${name}\n${text}\n")
endforeach()
string(REGEX REPLACE "//[^\n]*" "" code "${code}")
string(REGEX REPLACE "[ \t\r\n]+" " " code "${code}")
string(SHA256 digest "${code}")

file(STRINGS "${VERSION_HEADER}" line REGEX "kBackendContract = [0-9]+;")
string(REGEX MATCH "kBackendContract = ([0-9]+)" line "${line}")
set(version "${CMAKE_MATCH_1}")
if(version STREQUAL "")
  message(FATAL_ERROR "${VERSION_HEADER} defines no kBackendContract")
endif()

file(STRINGS "${RECORD}" records REGEX "^[0-9]+ [0-9a-f]+$")
set(seen "")
set(recorded "")
foreach(record IN LISTS records)
  string(REPLACE " " ";" fields "${record}")
  list(GET fields 0 number)
  list(GET fields 1 hash)
  if(number IN_LIST seen)
    message(FATAL_ERROR "${RECORD}: version ${number} is recorded twice; every layout needs a version of its own")
  endif()
  list(APPEND seen ${number})
  if(hash STREQUAL digest)
    set(recorded ${number})
  endif()
endforeach()

if(NOT recorded STREQUAL version)
  if(recorded STREQUAL "")
    message(FATAL_ERROR "The contract's headers changed. Raise kBackendContract (now ${version}) in "
                        "${VERSION_HEADER} and add the line\n  <new version> ${digest}\nto ${RECORD}.")
  endif()
  message(FATAL_ERROR "The contract's headers are those of version ${recorded}, but kBackendContract is ${version}.")
endif()
