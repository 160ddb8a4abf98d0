# Installs the built library into a fresh prefix, then configures, builds and runs the outside
# program against it. Arguments: BINARY_DIR, SOURCE_DIR, WORK_DIR, CXX, GENERATOR.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
macro(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endmacro()
step("${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${prefix}")
step("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
     "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Debug)
step("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
# Port 1 on loopback: nothing listens there, so the connect is refused at once.
step("${WORK_DIR}/build/consumer" 1)
file(REMOVE_RECURSE "${WORK_DIR}")
