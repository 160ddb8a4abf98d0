# The compilers the project builds with: g++ 12 or later and clang 19 or later. Older ones miss
# parts of C++23 the library is written in, so they are turned away here, before the first source
# fails with a message that says less.
set(VORLAN_SUPPORTED_COMPILERS "g++ 12 or later, or clang 19 or later")
set(vorlan_compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER})")
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19))
  message(FATAL_ERROR "vorlan_link needs a C++23 compiler: ${VORLAN_SUPPORTED_COMPILERS}; this is "
                      "${vorlan_compiler}. Choose another with -DCMAKE_CXX_COMPILER=... in a fresh build "
                      "folder (for instance g++-12 or clang++-19).")
elseif(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  message(WARNING "vorlan_link is built and tested with ${VORLAN_SUPPORTED_COMPILERS}; "
                  "${vorlan_compiler} is neither.")
endif()
