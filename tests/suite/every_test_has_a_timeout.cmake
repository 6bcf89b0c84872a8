# Fails when a test of the suite has no timeout of its own: a test that hangs
# must fail, not hold up the whole run. Run with -DBUILD_DIR=<build tree>.

execute_process(
  COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${BUILD_DIR}" --show-only=json-v1
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests (${listed})")
endif()

string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest listed no tests")
endif()
set(without "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${listing}" tests ${index} name)
  string(JSON property_count ERROR_VARIABLE no_properties LENGTH "${listing}" tests ${index} properties)
  set(timeout 0)
  if(NOT no_properties AND property_count GREATER 0)
    math(EXPR last_property "${property_count} - 1")
    foreach(property RANGE ${last_property})
      string(JSON property_name GET "${listing}" tests ${index} properties ${property} name)
      if(property_name STREQUAL "TIMEOUT")
        string(JSON timeout GET "${listing}" tests ${index} properties ${property} value)
      endif()
    endforeach()
  endif()
  if(NOT timeout GREATER 0)
    list(APPEND without "${name}")
  endif()
endforeach()

list(LENGTH without missing)
if(missing GREATER 0)
  list(JOIN without "\n  " names)
  message(FATAL_ERROR "${missing} of ${count} tests have no timeout:\n  ${names}")
endif()
message(STATUS "All ${count} tests have a timeout")
