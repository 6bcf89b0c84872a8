# Fails when a C or C++ file of the program, its tests, benchmarks or tools is
# not laid out as the root .clang-format says. Run with -DSOURCE_DIR=<source
# tree> -DCLANG_FORMAT=<clang-format>.

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format not found: scripts/test installs it")
endif()

set(patterns "")
foreach(folder shell store check entry add console platform export tests bench tools)
  foreach(extension cpp h c)
    list(APPEND patterns "${SOURCE_DIR}/${folder}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" ${patterns})
list(SORT sources)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

execute_process(
  COMMAND "${CLANG_FORMAT}" --dry-run -Werror --style=file ${sources}
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format would change the files named above; "
                      "run clang-format -i on them")
endif()
message(STATUS "All ${count} sources are formatted")
