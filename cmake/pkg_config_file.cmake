# The pkg-config file, for programs that a Makefile, Meson or a bare compiler command builds:
#   c++ app.cpp $(pkg-config --cflags --libs vorlan_link)
# It carries what the CMake package's targets carry: the C++ standard the headers need, their
# folder, the subsystem libraries (in link order, which the archives of a static build need), what
# they use and, for a sanitized build, the sanitizer. Nothing goes into the private fields: the
# installed headers call Boost.JSON, OpenSSL and tinyxml2 themselves, so a program needs each on its
# own link line whether it links the archives or the shared libraries (with --as-needed the linker
# drops what it does not call). The paths are relative to the file's own folder, so a prefix that
# moves (a staged install, a relocated package) keeps working.
function(vorlan_write_pkg_config_file output subsystems)
  # The subsystems are declared after the libraries they use, so the reverse order links.
  set(libs)
  foreach(target IN LISTS subsystems)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(PREPEND libs "-l${target}")
    endif()
  endforeach()
  list(PREPEND libs "-L\${libdir}")
  # Boost has no pkg-config files: its libraries are named from its CMake targets, with those
  # they link in turn.
  vorlan_imported_library_files(boost_files Boost::json Boost::system)
  foreach(file IN LISTS boost_files)
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    if(name MATCHES "^lib(.+)[.](so|a)([.][0-9.]+)?$")
      list(APPEND libs "-L${dir}" "-l${CMAKE_MATCH_1}")
    else()
      list(APPEND libs "${file}")
    endif()
  endforeach()
  list(APPEND libs ${CMAKE_THREAD_LIBS_INIT} ${VORLAN_SANITIZER_FLAGS})
  list(REMOVE_DUPLICATES libs)
  list(JOIN libs " " libs)
  set(cflags -std=c++23 "-I\${includedir}" ${VORLAN_SANITIZER_FLAGS})
  list(JOIN cflags " " cflags)

  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    # Folders given as absolute paths stay where they were given.
    set(prefix "${CMAKE_INSTALL_PREFIX}")
    set(libdir "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(includedir "${CMAKE_INSTALL_FULL_INCLUDEDIR}/vorlan_link")
  else()
    file(RELATIVE_PATH up "/P/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/P")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(prefix "\${pcfiledir}/${up}")
    set(libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/vorlan_link")
  endif()

  file(CONFIGURE OUTPUT "${output}" CONTENT "prefix=${prefix}
libdir=${libdir}
includedir=${includedir}

Name: vorlan_link
Description: Client library for the QN4 electrochemical workstation
Version: ${PROJECT_VERSION}
Requires: libssl >= 3, libcrypto >= 3, tinyxml2
Cflags: ${cflags}
Libs: ${libs}
" @ONLY)
endfunction()

# The files of the imported libraries that the given targets link, theirs first, then those they
# link in turn (header-only targets have none).
function(vorlan_imported_library_files out)
  set(pending ${ARGN})
  set(seen)
  set(files)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET "${target}")
      continue()
    endif()
    list(APPEND seen "${target}")
    get_target_property(type "${target}" TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(file "${target}" LOCATION)
      list(APPEND files "${file}")
    endif()
    get_target_property(deps "${target}" INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
