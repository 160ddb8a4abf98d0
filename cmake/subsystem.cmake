# One library per subsystem: its sources are whole folders of src/, so a folder's name is its
# architecture and a new file needs no build edit. Static unless BUILD_SHARED_LIBS is set: the
# sanitized test build sets it, so that its dozen test programs and two Python modules share one copy
# of the library instead of carrying half a gigabyte each.
function(vorlan_subsystem name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  vorlan_collect(sources ROOT "${PROJECT_SOURCE_DIR}/src" DIRS ${ARG_DIRS})
  # A folder belongs to one library: one that another library's folder holds as well would make the
  # folder tree say something the build does not.
  get_property(claimed GLOBAL PROPERTY VORLAN_CLAIMED_SOURCES)
  foreach(source IN LISTS sources)
    if(source IN_LIST claimed)
      message(FATAL_ERROR "vorlan_subsystem(${name}): ${source} is in a folder of another library too")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VORLAN_CLAIMED_SOURCES ${sources})
  # Declared after the libraries it uses, so the declaration order, reversed, is a link order (the
  # pkg-config file lists the archives so).
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^vl_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "vorlan_subsystem(${name}): declare it after ${dep}, which it uses")
    endif()
  endforeach()
  vorlan_record_subsystem(vl_${name} "${sources}" "${ARG_DIRS}" "${ARG_DEPS}")
  if(NOT sources)
    add_library(vl_${name} INTERFACE)
    target_link_libraries(vl_${name} INTERFACE vorlan_boost ${ARG_DEPS})
    target_include_directories(vl_${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
    target_compile_features(vl_${name} INTERFACE cxx_std_23)
    set_property(GLOBAL APPEND PROPERTY VORLAN_SUBSYSTEM_TARGETS vl_${name})
    return()
  endif()
  add_library(vl_${name} ${sources})
  target_include_directories(vl_${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_link_libraries(vl_${name} PUBLIC vorlan_boost ${ARG_DEPS})
  # The headers need C++23 (std::expected, concepts): a program that links any library of the
  # package, installed or in the tree, is compiled for it without setting a standard of its own.
  target_compile_features(vl_${name} PUBLIC cxx_std_23)
  target_compile_options(vl_${name} PRIVATE ${VORLAN_WARNINGS})
  # As shared libraries: named with the version (libvl_X.so.1 to its loaders, the unversioned name
  # only the development link), and, once installed, finding the libraries they use beside
  # themselves wherever the prefix is: a program linked with --as-needed names only the libraries
  # it calls itself, and relies on those to bring the rest. A search path that a packager gives in
  # CMAKE_INSTALL_RPATH is kept, ahead of it.
  set_target_properties(vl_${name} PROPERTIES VERSION "${PROJECT_VERSION}" SOVERSION "${PROJECT_VERSION_MAJOR}")
  set_property(TARGET vl_${name} APPEND PROPERTY INSTALL_RPATH "$ORIGIN")
  set_property(GLOBAL APPEND PROPERTY VORLAN_SUBSYSTEM_TARGETS vl_${name})
endfunction()

# The subsystem table for the layering check, one line per fact: "library L", "dep L D",
# "source L path", "dir L path" (paths relative to src/). Written by vorlan_write_subsystem_table
# once every subsystem is declared.
function(vorlan_record_subsystem target sources dirs deps)
  set(lines "library ${target}")
  foreach(dep IN LISTS deps)
    list(APPEND lines "dep ${target} ${dep}")
  endforeach()
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${source}")
    list(APPEND lines "source ${target} ${relative}")
  endforeach()
  foreach(dir IN LISTS dirs)
    list(APPEND lines "dir ${target} ${dir}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VORLAN_SUBSYSTEM_TABLE ${lines})
endfunction()

function(vorlan_write_subsystem_table path)
  get_property(lines GLOBAL PROPERTY VORLAN_SUBSYSTEM_TABLE)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT "${path}" CONTENT "${text}\n" @ONLY)
endfunction()

function(vorlan_collect out)
  cmake_parse_arguments(ARG "" "ROOT" "DIRS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${ARG_ROOT}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# A library of shared test peers and fixtures from one folder of tests/support/ (static unless
# BUILD_SHARED_LIBS is set, as the subsystems).
function(vorlan_test_support_lib name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  vorlan_collect(sources ROOT "${CMAKE_CURRENT_SOURCE_DIR}" DIRS ${ARG_DIRS})
  if(sources)
    add_library(vl_support_${name} ${sources})
    target_link_libraries(vl_support_${name} PUBLIC vorlan_test_support ${ARG_DEPS} GTest::gtest)
    target_compile_options(vl_support_${name} PRIVATE ${VORLAN_WARNINGS})
  else()
    add_library(vl_support_${name} INTERFACE)
    target_link_libraries(vl_support_${name} INTERFACE vorlan_test_support ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per group of test sources (paths relative to tests/); each links only
# what it tests, so a half-built neighbour subsystem does not stop it.
function(vorlan_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE sources)
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vorlan_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${name} PRIVATE ${VORLAN_WARNINGS})
  if(VORLAN_CTEST_PER_CASE)
    # NO_PRETTY_VALUES: named cases keep their names without the raw bytes of the parameter.
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 120 LABELS cpp ENVIRONMENT "${VORLAN_TEST_ENV}")
    return()
  endif()
  # A few shards per executable, one process each, instead of one process per case: under the
  # sanitizers a process start and its leak check at exit cost up to two seconds, thirty times
  # what the cases themselves take. GoogleTest splits the cases among the shards.
  math(EXPR last "${VORLAN_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME cpp.${name}.${shard} COMMAND test_${name} --gtest_brief=1)
    set_tests_properties(cpp.${name}.${shard} PROPERTIES TIMEOUT 900 LABELS cpp
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${VORLAN_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};${VORLAN_TEST_ENV}")
  endforeach()
endfunction()
