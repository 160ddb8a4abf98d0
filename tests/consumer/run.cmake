# Builds the outside program at SOURCE_DIR (its executable "consumer") against the package and
# runs it with the argument 1. Arguments: SOURCE_DIR, WORK_DIR, CXX, GENERATOR, LAUNCHER (may be
# empty); the package is either PREFIX, installed already (missing: the test is skipped), or a
# fresh install of the build at BINARY_DIR. LINKER_FLAGS (may be empty) go to the program's link.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(configure_args)
if(LINKER_FLAGS)
  set(configure_args "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
endif()
if(DEFINED PREFIX)
  vorlan_require_package("${PREFIX}")
  vorlan_build_against("${PREFIX}" "${SOURCE_DIR}" "${WORK_DIR}/build" ${configure_args})
else()
  vorlan_build_against_install("${SOURCE_DIR}" "${WORK_DIR}/build" ${configure_args})
endif()
# Port 1 on loopback: nothing listens there, so a connect is refused at once.
vorlan_step("${WORK_DIR}/build/consumer" 1)
file(REMOVE_RECURSE "${WORK_DIR}")
