# Installs the library as a CMake package: the public headers, the subsystem libraries and
# vorlan_linkConfig.cmake, so an outside program needs only
#   find_package(vorlan_link CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE vorlan_link::vorlan_link)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORLAN_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vorlan_link")
set(VORLAN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/vorlan_link")

# Public headers: every header outside a detail/ folder, plus whatever those include from src/
# that is not a detail/ header. A detail/ header is never installed: a public header that includes
# one would break outside the tree, so the configure step stops and says which.
function(vorlan_public_headers out)
  set(root "${PROJECT_SOURCE_DIR}/src")
  file(GLOB_RECURSE all RELATIVE "${root}" "${root}/*.hpp")
  set(pending)
  foreach(header IN LISTS all)
    if(NOT header MATCHES "(^|/)detail/")
      list(APPEND pending "${header}")
    endif()
  endforeach()
  set(public)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST public)
      continue()
    endif()
    list(APPEND public "${header}")
    file(STRINGS "${root}/${header}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    get_filename_component(folder "${header}" DIRECTORY)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      # The search below reads every include as a path from src/; one spelled another way (the
      # compiler looks beside the including file first) would slip past it.
      if(included MATCHES "(^|/)[.][.]?(/|$)" OR (folder AND EXISTS "${root}/${folder}/${included}"))
        message(FATAL_ERROR "public header ${header} includes \"${included}\": spell the includes of src/ from src/")
      endif()
      if(NOT EXISTS "${root}/${included}" OR included IN_LIST public)
        continue()
      endif()
      if(included MATCHES "(^|/)detail/")
        message(FATAL_ERROR "public header ${header} includes ${included}: detail/ headers are not installed")
      endif()
      list(APPEND pending "${included}")
    endforeach()
  endwhile()
  set(${out} ${public} PARENT_SCOPE)
endfunction()

vorlan_public_headers(public_headers)
foreach(header IN LISTS public_headers)
  get_filename_component(dir "${header}" DIRECTORY)
  install(FILES "${PROJECT_SOURCE_DIR}/src/${header}" DESTINATION "${VORLAN_INSTALL_INCLUDEDIR}/${dir}"
          COMPONENT development)
endforeach()

get_property(subsystems GLOBAL PROPERTY VORLAN_SUBSYSTEM_TARGETS)
# Two components, as distributions split a library: "runtime", the versioned shared libraries a
# program loads, and "development", everything a program is built with (headers, the development
# links or the archives, the CMake package and the pkg-config file). A plain install has both.
install(TARGETS vorlan_boost ${subsystems} vorlan_link
        EXPORT vorlan_linkTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
        INCLUDES DESTINATION "${VORLAN_INSTALL_INCLUDEDIR}")
install(EXPORT vorlan_linkTargets NAMESPACE vorlan_link:: DESTINATION "${VORLAN_INSTALL_CMAKEDIR}"
        COMPONENT development)

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/vorlan_linkConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/vorlan_linkConfig.cmake"
                              INSTALL_DESTINATION "${VORLAN_INSTALL_CMAKEDIR}")
# The version check is CMake's rule for the version, which the package's own check of the program's
# compiler (cmake/vorlan_linkConfigVersion.cmake.in) includes.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/vorlan_linkVersionRule.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
configure_file("${PROJECT_SOURCE_DIR}/cmake/vorlan_linkConfigVersion.cmake.in"
               "${PROJECT_BINARY_DIR}/vorlan_linkConfigVersion.cmake" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/vorlan_linkConfig.cmake" "${PROJECT_BINARY_DIR}/vorlan_linkConfigVersion.cmake"
              "${PROJECT_BINARY_DIR}/vorlan_linkVersionRule.cmake"
        DESTINATION "${VORLAN_INSTALL_CMAKEDIR}" COMPONENT development)

include("${CMAKE_CURRENT_LIST_DIR}/pkg_config_file.cmake")
vorlan_write_pkg_config_file("${PROJECT_BINARY_DIR}/vorlan_link.pc" "${subsystems}")
install(FILES "${PROJECT_BINARY_DIR}/vorlan_link.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT development)
