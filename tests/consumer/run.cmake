# Installs the built library into a fresh prefix, then configures, builds and runs the outside
# program against it. Arguments: BINARY_DIR, SOURCE_DIR, WORK_DIR, CXX, GENERATOR.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
vorlan_build_against_install("${SOURCE_DIR}" "${WORK_DIR}/build")
# Port 1 on loopback: nothing listens there, so the connect is refused at once.
vorlan_step("${WORK_DIR}/build/consumer" 1)
file(REMOVE_RECURSE "${WORK_DIR}")
