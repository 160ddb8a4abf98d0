# A program compiled by the other supported compiler than the package's asks for the package: g++
# and clang name the job classes' instances differently (their job-name argument is the address
# of a character array), so the program could never link. find_package must pass such a package
# over, both ways round (this build's package to the other compiler, and a build of the other
# compiler's, OTHER_BUILD when there is one, to this one): refuse it alone, saying why and what to
# do, and take the package of the program's own compiler when a later prefix holds one. Another
# version of the package's own compiler is not turned away. Arguments: PREFIX (this build's
# package, installed), CXX, OTHER_CXX (empty when not installed), OTHER_BUILD, SOURCE_DIR (the
# outside program), WORK_DIR, GENERATOR.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

# Configures the program at source with the compiler cxx against the prefixes given (a list);
# returns in the caller's rc, printed (what the configure step printed), said (the same on one
# line) and found (the package folder it took, or empty).
function(configure_against source cxx prefixes)
  set(build "${WORK_DIR}/build")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
                          "-DCMAKE_CXX_COMPILER=${cxx}" "-DCMAKE_PREFIX_PATH=${prefixes}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out} ${err}")
  set(found "")
  if(EXISTS "${build}/CMakeCache.txt")
    file(STRINGS "${build}/CMakeCache.txt" found REGEX "^vorlan_link_DIR:PATH=")
    string(REGEX REPLACE "^vorlan_link_DIR:PATH=" "" found "${found}")
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(said "${said}" PARENT_SCOPE)
  set(found "${found}" PARENT_SCOPE)
  set(printed "${out}\n${err}" PARENT_SCOPE)
endfunction()

function(expect_refused prefix cxx)
  configure_against("${SOURCE_DIR}" "${cxx}" "${prefix}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "a program compiled by ${cxx} configures against ${prefix}:\n${printed}")
  endif()
  foreach(text IN ITEMS "is passed over" "was built by" "compiles C++ with" "would not link" "-DCMAKE_CXX_COMPILER="
                        "not for programs of")
    string(FIND "${said}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "refused without saying \"${text}\":\n${printed}")
    endif()
  endforeach()
  message(STATUS "${cxx}: refused by ${prefix}")
endfunction()

# With the package of the other compiler in the first prefix and its own in the second, a program
# takes the second.
function(expect_taken wrong right cxx)
  configure_against("${SOURCE_DIR}" "${cxx}" "${wrong};${right}")
  cmake_path(IS_PREFIX right "${found}" NORMALIZE inside)
  if(NOT rc EQUAL 0 OR NOT inside)
    message(FATAL_ERROR "a program compiled by ${cxx}, with ${wrong} before ${right} in its prefix path, "
                        "does not take ${right} (found \"${found}\"):\n${printed}")
  endif()
  message(STATUS "${cxx}: takes ${right}, after ${wrong}")
endfunction()

# The package's own compiler in another version (the next major one: this compiler, reporting
# itself as that) is taken.
function(expect_other_version_taken prefix cxx)
  set(source "${WORK_DIR}/other_version")
  file(WRITE "${source}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(vorlan_link_other_version LANGUAGES CXX)
string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
math(EXPR major "${major} + 1")
set(CMAKE_CXX_COMPILER_VERSION "${major}.0.0")
find_package(vorlan_link 1.0 CONFIG REQUIRED)
]=])
  configure_against("${source}" "${cxx}" "${prefix}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "a program of another version of ${cxx} is refused by ${prefix}:\n${printed}")
  endif()
  message(STATUS "${cxx} in another version: takes ${prefix}")
endfunction()

set(checked 0)
set(own "")
if(NOT EXISTS "${PREFIX}")
  message(STATUS "no package at ${PREFIX}")
else()
  set(own "${PREFIX}")
  expect_other_version_taken("${own}" "${CXX}")
  math(EXPR checked "${checked} + 1")
endif()
if(own AND OTHER_CXX)
  expect_refused("${own}" "${OTHER_CXX}")
  math(EXPR checked "${checked} + 1")
elseif(NOT OTHER_CXX)
  message(STATUS "no other compiler here: this build's package is not offered to one")
endif()
set(other "")
file(GLOB other_libraries "${OTHER_BUILD}/src/libvl_session.*")
if(NOT other_libraries)
  message(STATUS "no build of the library by the other compiler in ${OTHER_BUILD}")
else()
  set(other "${WORK_DIR}/other")
  vorlan_step("${CMAKE_COMMAND}" --install "${OTHER_BUILD}" --prefix "${other}" --component development)
  expect_refused("${other}" "${CXX}")
  math(EXPR checked "${checked} + 1")
  if(own)
    expect_taken("${other}" "${own}" "${CXX}")
  endif()
  if(own AND OTHER_CXX)
    expect_taken("${own}" "${other}" "${OTHER_CXX}")
  endif()
endif()
if(checked EQUAL 0)
  vorlan_skip("neither this build's package, the other compiler nor a build of the library by it is here")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
