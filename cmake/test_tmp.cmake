# Tests keep their temporary files in the build tree, not in /tmp: ctest points TMPDIR at a folder
# of its own under test-tmp/ for every test it runs. A test that aborts (a sanitizer finding calls
# abort(), which runs no destructor) leaves its files and test keys there, and the next ctest run
# removes the folders of runs that have ended. Runs side by side in one build tree keep apart.
set(test_tmp_script ${CMAKE_BINARY_DIR}/test_tmp.cmake)
file(CONFIGURE OUTPUT ${test_tmp_script} @ONLY CONTENT [[
# Read by ctest before it runs any test (made by cmake/test_tmp.cmake).
set(root "@CMAKE_BINARY_DIR@/test-tmp")
# The folder of each run is named after its ctest's process id: a folder whose ctest is gone
# belongs to an ended run.
file(GLOB runs "${root}/run-*")
foreach(run IN LISTS runs)
  string(REGEX REPLACE ".*/run-" "" pid "${run}")
  set(running FALSE)
  if(EXISTS "/proc/${pid}/comm")
    file(STRINGS "/proc/${pid}/comm" command LIMIT_COUNT 1)
    if(command STREQUAL "ctest")
      set(running TRUE)
    endif()
  endif()
  if(NOT running)
    file(REMOVE_RECURSE "${run}")
  endif()
endforeach()
execute_process(COMMAND sh -c "echo $PPID" OUTPUT_VARIABLE pid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(run "${root}/run-${pid}")
# Tests make Unix sockets up to about 40 bytes below TMPDIR, and the system cuts socket paths at
# 107 bytes: a build tree too deep for that leaves the tests in the system's temporary folder.
string(LENGTH "${run}" length)
if(length LESS_EQUAL 64)
  file(MAKE_DIRECTORY "${run}")
  set(ENV{TMPDIR} "${run}")
endif()
]])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${test_tmp_script})
