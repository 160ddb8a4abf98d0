# Installs the library of a build staged and moved (vorlan_staged_install) to WORK_DIR/moved/
# vorlan_link, for the package tests that build against it. Arguments: BINARY_DIR, WORK_DIR;
# UPDATE, for a build of another preset that this build does not make: skipped when that build was
# never configured, brought up to date first otherwise.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
if(UPDATE)
  if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
    vorlan_skip("${BINARY_DIR} is not configured")
  endif()
  vorlan_step("${CMAKE_COMMAND}" --build "${BINARY_DIR}" --parallel 4)
endif()
vorlan_staged_install("${BINARY_DIR}" "${WORK_DIR}/stage" "${WORK_DIR}/moved/vorlan_link")
