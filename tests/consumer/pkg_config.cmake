# The outside program built with nothing but what pkg-config says of the installed package, as a
# Makefile would build it (compile with --cflags, link with --libs), then run. Arguments: PREFIX,
# LIBDIR, CXX, LAUNCHER (may be empty), PKG_CONFIG, SOURCE (the program's source), WORK_DIR.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
vorlan_require_package("${PREFIX}")
vorlan_require_tool(PKG_CONFIG pkg-config)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(lib_dir "${PREFIX}/${LIBDIR}")
foreach(kind IN ITEMS cflags libs)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${lib_dir}/pkgconfig" "${PKG_CONFIG}"
                          --${kind} vorlan_link
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --${kind} vorlan_link failed (${rc}): ${err}")
  endif()
  message(STATUS "--${kind}: ${flags}")
  separate_arguments(${kind} UNIX_COMMAND "${flags}")
endforeach()
vorlan_step(${LAUNCHER} "${CXX}" ${cflags} -c "${SOURCE}" -o "${WORK_DIR}/consumer.o")
vorlan_step("${CXX}" "${WORK_DIR}/consumer.o" ${libs} -o "${WORK_DIR}/consumer")
# Port 1 on loopback: nothing listens there, so the connect is refused at once. A shared build's
# libraries are found as any a program loads, through the loader's search path.
vorlan_step("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${lib_dir}" "${WORK_DIR}/consumer" 1)
file(REMOVE_RECURSE "${WORK_DIR}")
