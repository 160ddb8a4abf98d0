# The warnings every target of the project compiles with. The strict set is what CI holds the tree
# to: narrowing conversions, a local shadowing another, and virtual-function slips are errors there.
# Each is asked for only where the compiler knows it (tried at configure time), so one compiler's
# option never stops another's build.
include(CheckCXXCompilerFlag)
set(VORLAN_WARNINGS -Wall -Wextra)
if(VORLAN_STRICT_WARNINGS)
  # clang has no form of g++'s -Wshadow=local (a local that shadows another local): its -Wshadow
  # also takes parameters that shadow fields, and -Wshadow-uncaptured-local the init-capture
  # "[handler = std::move(handler)]", so it goes without; the g++ builds hold the tree to it.
  # clang's -Wconversion also covers sign conversions, which g++'s C++ -Wconversion leaves out;
  # -Wno-sign-conversion keeps the two compilers to one set.
  set(vorlan_strict_wanted -Wconversion -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND vorlan_strict_wanted -Wno-sign-conversion)
  endif()
  foreach(flag IN LISTS vorlan_strict_wanted)
    string(MAKE_C_IDENTIFIER "VORLAN_CXX_FLAG${flag}" known)
    check_cxx_compiler_flag("${flag}" ${known})
    if(${known})
      list(APPEND VORLAN_WARNINGS "${flag}")
    else()
      message(STATUS "Strict warnings: ${CMAKE_CXX_COMPILER_ID} does not know ${flag}; left out")
    endif()
  endforeach()
  list(APPEND VORLAN_WARNINGS -Werror)
endif()
