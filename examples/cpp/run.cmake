# Installs the built library into a fresh prefix, builds the C++ examples against it and runs each
# against the workstation stand-in, as the Python examples are run. Arguments: BINARY_DIR,
# SOURCE_DIR (examples/cpp), WORK_DIR, CXX, GENERATOR, PYTHON, LAUNCHER (may be empty).
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
vorlan_build_against_install("${SOURCE_DIR}" "${build}")

# Runs one example through the stand-in runner and checks that its output holds every text given.
function(run_example name)
  execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/../run_with_standin.py" "${build}/${name}" ${ARGN}
                  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 180)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} failed (${rc}):\n${out}\n${err}")
  endif()
  foreach(text IN LISTS expected)
    string(FIND "${out}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name} did not print \"${text}\":\n${out}\n${err}")
    endif()
  endforeach()
  message(STATUS "${name}: ok")
endfunction()

set(expected "columns: Time, Potential, Current" "row: 0, -0.5," "result: 40 rows" "saved to cv.xml")
run_example(cyclic_voltammetry cv.xml)
file(STRINGS "${WORK_DIR}/cv.xml" rows REGEX "<")
if(NOT rows)
  message(FATAL_ERROR "cyclic_voltammetry left no XML file")
endif()
set(expected "impedance:" "result: 6 points at")
run_example(impedance_spectrum)
file(REMOVE_RECURSE "${WORK_DIR}")
