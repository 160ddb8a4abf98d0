# The library as a subproject of another project's build (tests/consumer/subproject/): a copy of
# the source tree as a fresh checkout has it (no .deps/, no build folders) is configured with the
# defaults, built, and its parent's tests run; the parent's test list and build must hold nothing
# of the library's own. Arguments: SOURCE_ROOT (this checkout), PARENT_DIR (the parent project),
# WORK_DIR, CXX, GENERATOR (Ninja), MAKE_PROGRAM, CTEST, LAUNCHER (may be empty).
#
# The parent is built where a preset's build of the copy would be (build/<name> below it) and
# with the strict preset's build type and warnings, so that the compiler cache, with its base
# folder above both trees, serves the library's sources from the strict build of this checkout.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(checkout "${WORK_DIR}/vorlan_link")
vorlan_fresh_checkout("${SOURCE_ROOT}" "${checkout}")
set(build "${checkout}/build/parent")
set(cache_env "CCACHE_BASEDIR=${SOURCE_ROOT}" CCACHE_NOHASHDIR=true)
vorlan_step("${CMAKE_COMMAND}" -E env ${cache_env} "${CMAKE_COMMAND}" -S "${PARENT_DIR}" -B "${build}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}" "-DVORLAN_LINK_SOURCE=${checkout}"
            -DCMAKE_BUILD_TYPE=Release -DVORLAN_STRICT_WARNINGS=ON)

execute_process(COMMAND "${CTEST}" -N --test-dir "${build}" OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${listed}")
if(NOT rc EQUAL 0 OR NOT tests MATCHES "^Test +#1: parent[.]consumer$")
  message(FATAL_ERROR "the parent's test list holds more than its own test:\n${listed}")
endif()

# What the parent's build makes, by path: nothing below the library's tests, benchmarks, fuzz
# targets, examples or module, and one program, the parent's.
execute_process(COMMAND "${MAKE_PROGRAM}" -C "${build}" -t targets all OUTPUT_VARIABLE outputs RESULT_VARIABLE rc)
string(REGEX MATCHALL "_deps/vorlan_link-build/(tests|bench|fuzz|examples|python)/[^\n]+" guests "${outputs}")
string(REGEX MATCHALL "[^\n]+: CXX_(EXECUTABLE|MODULE)_[^\n]+" programs "${outputs}")
if(NOT rc EQUAL 0 OR guests OR NOT programs MATCHES "^consumer: [^;]+$")
  list(JOIN guests "\n" guests)
  list(JOIN programs "\n" programs)
  message(FATAL_ERROR "the parent's build makes more than the libraries and its program:\n${guests}\n${programs}")
endif()

vorlan_step("${CMAKE_COMMAND}" -E env ${cache_env} "${CMAKE_COMMAND}" --build "${build}")
vorlan_step("${CTEST}" --test-dir "${build}" --output-on-failure)
file(REMOVE_RECURSE "${WORK_DIR}")
