# The version stamp on small git repositories of its own: clean, changed, detached, nested in
# another repository and without git, and a stamp that changes nothing leaves the header alone.
# Arguments: SCRIPT (cmake/source_revision.cmake), TEMPLATE, GIT, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(repo "${WORK_DIR}/repo")
set(header "${WORK_DIR}/library_version_config.hpp")
set(failures 0)

# Runs git in the test repository, with an identity of its own and none of the user's settings.
function(git)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "GIT_CONFIG_GLOBAL=/dev/null" "GIT_CONFIG_NOSYSTEM=1"
                          "${GIT}" -C "${repo}" -c user.name=Stamp -c user.email=stamp@localhost
                          -c init.defaultBranch=main ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} failed (${rc}): ${err}")
  endif()
  set(git_out "${out}" PARENT_SCOPE)
endfunction()

# Stamps the tree at source with the given git and compares the header's texts with the expected.
function(expect name source git build_id revision branch)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${source}" "-DGIT=${git}" -DVERSION=1.0.0
                          "-DTEMPLATE=${TEMPLATE}" "-DOUTPUT=${header}" -P "${SCRIPT}" RESULT_VARIABLE rc)
  file(READ "${header}" text)
  set(wanted "\"1.0.0+${build_id}\"" "BUILD_ID \"${build_id}\"" "GIT_REVISION \"${revision}\""
             "BRANCH \"${branch}\"")
  foreach(piece IN LISTS wanted)
    string(FIND "${text}" "${piece}" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected ${piece} in\n${text}")
      math(EXPR failures "${failures} + 1")
      set(failures ${failures} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(STATUS "${name}: ok")
endfunction()

file(MAKE_DIRECTORY "${repo}/sub")
git(init -q)
file(WRITE "${repo}/tracked.txt" "one\n")
file(WRITE "${repo}/sub/CMakeLists.txt" "\n")
git(add tracked.txt sub/CMakeLists.txt)
git(commit -q -m first)
git(rev-parse HEAD)
string(SUBSTRING "${git_out}" 0 8 first)

expect("CleanTreeOnItsBranch" "${repo}" "${GIT}" "${first}" "${first}" "main")

# The header of a stamp that changes nothing keeps its time, so nothing that includes it rebuilds.
set(old_time 946684800)
execute_process(COMMAND touch -d "@${old_time}" "${header}")
expect("SameStampAgain" "${repo}" "${GIT}" "${first}" "${first}" "main")
file(TIMESTAMP "${header}" time "%s" UTC)
if(NOT time EQUAL old_time)
  message(SEND_ERROR "SameStampAgain: the header was rewritten (its time is ${time})")
  math(EXPR failures "${failures} + 1")
endif()

file(WRITE "${repo}/untracked.txt" "scratch\n")
expect("UntrackedFilesDoNotCount" "${repo}" "${GIT}" "${first}" "${first}" "main")
file(WRITE "${repo}/tracked.txt" "two\n")
expect("ChangedTrackedFile" "${repo}" "${GIT}" "${first}" "${first}+" "main")
git(add tracked.txt)
expect("StagedChange" "${repo}" "${GIT}" "${first}" "${first}+" "main")
git(commit -q -m second)
git(rev-parse HEAD)
string(SUBSTRING "${git_out}" 0 8 second)
expect("NewCommitRestamps" "${repo}" "${GIT}" "${second}" "${second}" "main")

git(checkout -q --detach main)
expect("DetachedAtABranch" "${repo}" "${GIT}" "${second}" "${second}" "main")
git(branch "other")
expect("DetachedAtTwoBranches" "${repo}" "${GIT}" "${second}" "${second}" "HEAD")
git(checkout -q --detach HEAD~1)
expect("DetachedWhereNoBranchPoints" "${repo}" "${GIT}" "${first}" "${first}" "HEAD")
git(update-ref refs/remotes/origin/feature HEAD)
expect("DetachedAtARemoteBranch" "${repo}" "${GIT}" "${first}" "${first}" "feature")
git(checkout -q -b "quote\"d")
expect("BranchNameWithAQuote" "${repo}" "${GIT}" "${first}" "${first}" "quote\\\"d")

expect("SourceInsideAnotherRepository" "${repo}/sub" "${GIT}" "00000000" "00000000+" "HEAD")
expect("WithoutGit" "${repo}" "" "00000000" "00000000+" "HEAD")
file(REMOVE_RECURSE "${repo}/.git")
expect("NotARepository" "${repo}" "${GIT}" "00000000" "00000000+" "HEAD")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} stamp case(s) failed")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
