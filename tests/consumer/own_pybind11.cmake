# A packager builds the Python module from a fresh checkout (no .deps/ of scripts/bootstrap) with a
# pybind11 of its own, named by pybind11_DIR: the configure step takes that one. Only the configure
# step runs; the copy of pybind11 that bootstrap fetched into this checkout stands in for the
# packager's. Arguments: SOURCE_ROOT (this checkout), PYTHON, WORK_DIR, CXX, GENERATOR.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
set(pybind11_dir "${SOURCE_ROOT}/.deps/pybind11/usr/lib/cmake/pybind11")
if(NOT EXISTS "${pybind11_dir}/pybind11Config.cmake")
  vorlan_skip("no pybind11 in ${SOURCE_ROOT}/.deps")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
set(checkout "${WORK_DIR}/vorlan_link")
vorlan_fresh_checkout("${SOURCE_ROOT}" "${checkout}")
vorlan_step("${CMAKE_COMMAND}" -S "${checkout}" -B "${WORK_DIR}/build" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
            -DVORLAN_BUILD_TESTS=OFF -DVORLAN_BUILD_BENCH=OFF -DVORLAN_BUILD_PYTHON=ON "-DPython_EXECUTABLE=${PYTHON}"
            "-Dpybind11_DIR=${pybind11_dir}")
file(STRINGS "${WORK_DIR}/build/CMakeCache.txt" taken REGEX "^pybind11_DIR:")
if(NOT taken MATCHES "=(.*)$" OR NOT CMAKE_MATCH_1 STREQUAL pybind11_dir)
  message(FATAL_ERROR "the module's build does not take the pybind11 at ${pybind11_dir}: ${taken}")
endif()
message(STATUS "the module's build takes the pybind11 it is given")
file(REMOVE_RECURSE "${WORK_DIR}")
