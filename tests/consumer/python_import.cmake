# Installs the module of the build as a distribution's Python package holds it, its "python" and
# "runtime" components alone (the module and the shared libraries it loads, no development files),
# staged and moved to a fresh prefix, and imports the installed module from there, with PYTHONPATH
# naming only its folder below the prefix. Arguments: BINARY_DIR, WORK_DIR, PYTHON, MODULE_DIR
# (the folder below the prefix), PY_ENV (what the interpreter needs besides, as NAME=VALUE entries
# joined by '|'; may be empty).
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/moved/vorlan_link")
vorlan_staged_install("${BINARY_DIR}" "${WORK_DIR}/stage" "${prefix}" python runtime)
file(GLOB development "${prefix}/include" "${prefix}/lib*/cmake" "${prefix}/lib*/pkgconfig" "${prefix}/lib*/*.a"
                      "${prefix}/lib*/libvl_*.so")
if(development)
  message(FATAL_ERROR "the python and runtime components install development files: ${development}")
endif()
set(module_dir "${prefix}/${MODULE_DIR}")
string(REPLACE "|" ";" PY_ENV "${PY_ENV}")
# -s: no user site folder; the working folder holds nothing the interpreter could import either.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${module_dir}" ${PY_ENV} "${PYTHON}" -s -c
                        "import os, _vorlan_link; print(os.path.realpath(_vorlan_link.__file__)); print(_vorlan_link.VorlanLink.get_library_revision())"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed module does not import (${rc}):\n${out}\n${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
list(GET lines 0 file)
list(GET lines 1 version)
file(REAL_PATH "${module_dir}" real_module_dir)
cmake_path(IS_PREFIX real_module_dir "${file}" NORMALIZE inside)
if(NOT inside)
  message(FATAL_ERROR "the module came from ${file}, not from ${real_module_dir}")
endif()
if(NOT version MATCHES "^1\\.0\\.0\\+[0-9a-f]+$")
  message(FATAL_ERROR "the installed module gives the version \"${version}\"")
endif()
message(STATUS "installed module: ${file}, version ${version}")
file(REMOVE_RECURSE "${WORK_DIR}")
