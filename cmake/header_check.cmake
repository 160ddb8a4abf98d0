# Compiles every installed header alone, each in a translation unit of its own that includes it
# twice (once to see that it needs nothing before it, once more to see its include guard), so a
# header that leans on what its includer happened to include first fails here and not in a user's
# program. The units build in parallel with the rest; without the sanitizers, since nothing runs.
# They compile under the warnings a user's strict build may ask for, with the headers found by -I
# as the tree finds them (not -isystem, which would hide what the headers themselves do).
function(vorlan_add_header_check headers)
  set(dir "${PROJECT_BINARY_DIR}/header_check")
  set(units)
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "\\.hpp$" ".cpp" unit "${dir}/${header}")
    set(text "#include \"${header}\"\n#include \"${header}\"\n")
    file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}" @ONLY)
    list(APPEND units "${unit}")
  endforeach()
  add_library(vorlan_header_check OBJECT ${units})
  target_link_libraries(vorlan_header_check PRIVATE vorlan_link)
  target_include_directories(vorlan_header_check PRIVATE "${PROJECT_BINARY_DIR}/generated")
  target_compile_options(vorlan_header_check PRIVATE ${VORLAN_WARNINGS} -Wpedantic -Werror -fno-sanitize=all)
endfunction()
