# A program compiled by the other supported compiler than the package's asks for the package: g++
# and clang name the job classes' instances differently (their job-name argument is the address
# of a character array), so the program could never link. The package must refuse it at
# find_package, saying why and what to do, both ways round: this build's package to the other
# compiler, and a build of the other compiler's (OTHER_BUILD, when there is one) to this one.
# Arguments: PREFIX (this build's package, installed), CXX, OTHER_CXX (empty when not installed),
# OTHER_BUILD, SOURCE_DIR (the outside program), WORK_DIR, GENERATOR.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

function(expect_refused prefix cxx)
  string(MAKE_C_IDENTIFIER "${cxx}" name)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}" -G "${GENERATOR}"
                          "-DCMAKE_CXX_COMPILER=${cxx}" "-DCMAKE_PREFIX_PATH=${prefix}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "a program compiled by ${cxx} configures against ${prefix}:\n${out}\n${err}")
  endif()
  foreach(text IN ITEMS "was built by" "compiles C++ with" "would not link" "-DCMAKE_CXX_COMPILER=")
    string(FIND "${said}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "refused without saying \"${text}\":\n${err}")
    endif()
  endforeach()
  message(STATUS "${cxx}: refused by ${prefix}")
endfunction()

set(checked 0)
if(NOT OTHER_CXX)
  message(STATUS "no other compiler here: this build's package is not offered to one")
elseif(NOT EXISTS "${PREFIX}")
  message(STATUS "no package at ${PREFIX}: it is not offered to ${OTHER_CXX}")
else()
  expect_refused("${PREFIX}" "${OTHER_CXX}")
  math(EXPR checked "${checked} + 1")
endif()
file(GLOB other_libraries "${OTHER_BUILD}/src/libvl_session.*")
if(NOT other_libraries)
  message(STATUS "no build of the library by the other compiler in ${OTHER_BUILD}")
else()
  vorlan_step("${CMAKE_COMMAND}" --install "${OTHER_BUILD}" --prefix "${WORK_DIR}/other" --component development)
  expect_refused("${WORK_DIR}/other" "${CXX}")
  math(EXPR checked "${checked} + 1")
endif()
if(checked EQUAL 0)
  vorlan_skip("neither the other compiler nor a build of the library by it is here")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
