# For the script-mode tests that use the library as an outside program would: install the built
# library into a fresh prefix, then configure and build a program's sources against it.

# Runs one command and stops the script if it fails.
macro(vorlan_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endmacro()

# BINARY_DIR, WORK_DIR, CXX and GENERATOR come from the caller's -D arguments; LAUNCHER may be empty.
function(vorlan_build_against_install source build)
  set(prefix "${WORK_DIR}/prefix")
  vorlan_step("${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${prefix}")
  vorlan_step("${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
              "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Debug)
  vorlan_step("${CMAKE_COMMAND}" --build "${build}")
endfunction()
