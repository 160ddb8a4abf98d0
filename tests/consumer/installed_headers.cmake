# Every installed header, all of them in one translation unit and found by -I below the prefix as
# a program that names the folder itself finds them, compiles clean by each compiler given under
# the warnings a user's strict build may ask for (the tree's header check compiles each alone, by
# the tree's compiler only). Arguments: PREFIX, COMPILERS (joined by '|'), WORK_DIR.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/package_build.cmake")
vorlan_require_package("${PREFIX}")
file(REMOVE_RECURSE "${WORK_DIR}")
set(include_dir "${PREFIX}/include/vorlan_link")
file(GLOB_RECURSE headers RELATIVE "${include_dir}" "${include_dir}/*.hpp")
list(SORT headers)
set(text "")
foreach(header IN LISTS headers)
  string(APPEND text "#include \"${header}\"\n")
endforeach()
file(WRITE "${WORK_DIR}/all_headers.cpp" "${text}")
string(REPLACE "|" ";" COMPILERS "${COMPILERS}")
list(LENGTH headers count)
foreach(cxx IN LISTS COMPILERS)
  execute_process(COMMAND "${cxx}" -std=c++23 -Wall -Wextra -Wpedantic -Werror "-I${include_dir}" -fsyntax-only
                          "${WORK_DIR}/all_headers.cpp"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed headers do not compile clean with ${cxx}:\n${err}")
  endif()
  message(STATUS "${count} installed headers: clean with ${cxx}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
