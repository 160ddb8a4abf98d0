# The version texts name the commit the library is built from. Every build asks git again, so a
# commit, a checkout or a change of the tree re-stamps them without a new configure step; the header
# is rewritten only when its text changes, so a build that changes nothing recompiles nothing, and
# a new stamp recompiles one source (client/library_version.cpp).
#
# Included by the configure step for vorlan_stamp_source_revision(); run by the build as a script
# (cmake -P) with SOURCE_DIR, GIT (empty without git), VERSION, TEMPLATE and OUTPUT.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)  # the project's policies, also as a script
endif()

# The texts of the tree at source_dir: the first 8 hex digits of its commit, the same with a '+'
# when tracked files differ from that commit (untracked ones do not count), and its branch. Without
# git, outside a work tree of its own (a source archive, even one unpacked inside another
# repository) or before the first commit: "00000000", "00000000+" and "HEAD".
function(vorlan_source_revision source_dir git out_build_id out_revision out_branch)
  set(build_id "00000000")
  set(revision "00000000+")
  set(branch "HEAD")
  if(git)
    execute_process(COMMAND "${git}" -C "${source_dir}" rev-parse --show-toplevel HEAD RESULT_VARIABLE rc
                    OUTPUT_VARIABLE lines ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" lines "${lines}")
    list(LENGTH lines count)
    if(rc EQUAL 0 AND count EQUAL 2)
      list(GET lines 0 top)
      list(GET lines 1 commit)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" source)
    endif()
    if(DEFINED top AND "${top}" STREQUAL "${source}")
      string(SUBSTRING "${commit}" 0 8 build_id)
      # Without optional locks: a build must never hold the index while the user's git works on it.
      execute_process(COMMAND "${git}" --no-optional-locks -C "${source_dir}" status --porcelain --untracked-files=no
                      RESULT_VARIABLE rc OUTPUT_VARIABLE changes ERROR_QUIET)
      if(rc EQUAL 0 AND changes STREQUAL "")
        set(revision "${build_id}")
      else()
        set(revision "${build_id}+")
      endif()
      execute_process(COMMAND "${git}" -C "${source_dir}" symbolic-ref -q --short HEAD RESULT_VARIABLE rc
                      OUTPUT_VARIABLE name ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(rc EQUAL 0 AND NOT name STREQUAL "")
        set(branch "${name}")
      else()
        # A detached HEAD, as a CI clone checks out: the branch that points at that commit, a local
        # one first, else one of a remote (without the remote's name); "HEAD" when none or several do.
        foreach(kind IN ITEMS "refs/heads;2" "refs/remotes;3")
          list(GET kind 0 refs)
          list(GET kind 1 strip)
          execute_process(COMMAND "${git}" -C "${source_dir}" for-each-ref --points-at HEAD
                                  "--format=%(refname:lstrip=${strip})" "${refs}"
                          OUTPUT_VARIABLE names ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
          string(REPLACE "\n" ";" names "${names}")
          list(REMOVE_ITEM names "HEAD" "")
          list(REMOVE_DUPLICATES names)
          list(LENGTH names count)
          if(count EQUAL 1)
            set(branch "${names}")
          endif()
          if(count GREATER 0)
            break()
          endif()
        endforeach()
      endif()
    endif()
  endif()
  set(${out_build_id} "${build_id}" PARENT_SCOPE)
  set(${out_revision} "${revision}" PARENT_SCOPE)
  set(${out_branch} "${branch}" PARENT_SCOPE)
endfunction()

# Writes the version header at every build of target, before any of its sources compiles.
function(vorlan_stamp_source_revision target)
  find_package(Git QUIET)
  set(output "${PROJECT_BINARY_DIR}/generated/library_version_config.hpp")
  add_custom_target(vorlan_source_revision
                    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DGIT=${GIT_EXECUTABLE}"
                            "-DVERSION=${PROJECT_VERSION}" "-DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/library_version_config.hpp.in"
                            "-DOUTPUT=${output}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
                    BYPRODUCTS "${output}" COMMENT "Asking git which commit the version texts name" VERBATIM)
  add_dependencies(${target} vorlan_source_revision)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vorlan_source_revision("${SOURCE_DIR}" "${GIT}" VORLAN_BUILD_ID VORLAN_GIT_REVISION VORLAN_BRANCH)
  # A branch name may hold a '"' (git refuses '\' in names, but escape it all the same).
  foreach(text IN ITEMS VORLAN_GIT_REVISION VORLAN_BRANCH)
    string(REPLACE "\\" "\\\\" ${text} "${${text}}")
    string(REPLACE "\"" "\\\"" ${text} "${${text}}")
  endforeach()
  set(PROJECT_VERSION "${VERSION}")
  # Leaves the file alone when its text is the same, so nothing that includes it rebuilds.
  configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
endif()
