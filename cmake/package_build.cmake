# For the script-mode tests that use the library as an outside program would: install the built
# library into a fresh prefix, then configure and build a program's sources against it.

# Runs one command and stops the script if it fails.
macro(vorlan_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endmacro()

# Ends the calling script as a skipped test, for what this machine or this build cannot check (the
# package tests' SKIP_REGULAR_EXPRESSION matches the line). Call it from the script's top level.
macro(vorlan_skip reason)
  message("package test skipped: ${reason}")
  return()
endmacro()

# Skips the calling script, from its top level, when the package at prefix is not there (its
# install was skipped) or a tool it needs (the path in variable) is not on this machine.
macro(vorlan_require_package prefix)
  if(NOT EXISTS "${prefix}")
    vorlan_skip("no package at ${prefix}")
  endif()
endmacro()
macro(vorlan_require_tool variable name)
  if(NOT ${variable})
    vorlan_skip("no ${name}")
  endif()
endmacro()

# Configures and builds the program at source in build against the package below prefix, with
# the extra arguments given to the configure step. CXX and GENERATOR come from the caller's -D
# arguments; LAUNCHER may be empty.
function(vorlan_build_against prefix source build)
  vorlan_step("${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
              "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Debug
              ${ARGN})
  vorlan_step("${CMAKE_COMMAND}" --build "${build}")
endfunction()

# The same against a fresh install of the build at BINARY_DIR in WORK_DIR/prefix.
function(vorlan_build_against_install source build)
  set(prefix "${WORK_DIR}/prefix")
  vorlan_step("${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${prefix}")
  vorlan_build_against("${prefix}" "${source}" "${build}")
endfunction()

# Installs the library of the build at binary_dir as a distribution's package build does: staged
# in stage (DESTDIR) below the prefix /opt/vorlan_link it never sees, then moved to prefix. The
# components are the further arguments; without any, runtime and development (not the module).
function(vorlan_staged_install binary_dir stage prefix)
  set(components ${ARGN})
  if(NOT components)
    set(components runtime development)
  endif()
  foreach(component IN LISTS components)
    vorlan_step("${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" "${CMAKE_COMMAND}" --install "${binary_dir}"
                --prefix /opt/vorlan_link --component ${component})
  endforeach()
  get_filename_component(parent "${prefix}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(RENAME "${stage}/opt/vorlan_link" "${prefix}")
  file(REMOVE_RECURSE "${stage}")
endfunction()

# Copies the source tree at source_root to checkout as a fresh checkout has it: without .deps/, the
# build folders or .git/.
function(vorlan_fresh_checkout source_root checkout)
  string(REGEX REPLACE "([][+.*()^$])" "\\\\\\1" root "${source_root}")
  file(COPY "${source_root}/" DESTINATION "${checkout}" REGEX "^${root}/(build|[.]deps|[.]git)(/|$)" EXCLUDE)
endfunction()
