# The package's version. A release is the commit tagged v<version>, where <version> is the project's
# version (the commit that sets a new version is the one that gets the tag); it and a source tree
# without Git history (a release's tarball) carry the plain version, 0.1. Every other commit is a
# build between releases: 0.1+git<count>.<commit>, where <count> is the number of commits in its
# history. dpkg orders that after the release 0.1, before the next release 0.2, and after any
# earlier build, whose history is shorter, so apt upgrades from either to it.
#
#   include(PackageVersion)
#   selvo_package_version(<out-var> <source-dir> <release-version> [<commit>])
#
# As a script, it prints the version of a commit (HEAD unless COMMIT is given), with the project's
# version that commit's CMakeLists.txt sets:
#   cmake -DSOURCE_DIR=<dir> [-DCOMMIT=<commit>] -P cmake/PackageVersion.cmake

function(selvo_package_version out source_dir release)
    set(commit HEAD)
    if(ARGC GREATER 3)
        set(commit ${ARGV3})
    endif()
    find_program(SELVO_GIT git)
    set(version ${release})
    if(SELVO_GIT)
        execute_process(COMMAND ${SELVO_GIT} -C ${source_dir} rev-parse --show-toplevel
                        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE not_git
                        ERROR_VARIABLE git_error)
    else()
        set(not_git 1)
    endif()
    # A checkout that Git cannot read (no git, or one owned by another user: "dubious ownership")
    # must not pass for a release.
    if(not_git AND EXISTS ${source_dir}/.git)
        message(FATAL_ERROR "${source_dir} is a Git checkout, but git cannot read it, so the package's version "
                            "is unknown: ${git_error}")
    endif()
    # Only a tree that is itself a Git checkout counts, not one unpacked inside another repository.
    if(NOT not_git)
        get_filename_component(top "${top}" REALPATH)
        get_filename_component(here "${source_dir}" REALPATH)
        if(NOT top STREQUAL here)
            set(not_git 1)
        endif()
    endif()
    if(not_git)
        set(${out} ${version} PARENT_SCOPE)
        return()
    endif()

    macro(selvo_git result)
        execute_process(COMMAND ${SELVO_GIT} -C ${source_dir} ${ARGN} OUTPUT_VARIABLE ${result}
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status ERROR_VARIABLE git_error)
        if(NOT git_status EQUAL 0)
            message(FATAL_ERROR "git ${ARGN} failed: ${git_error}")
        endif()
    endmacro()
    selvo_git(tags tag --points-at ${commit})
    string(REPLACE "\n" ";" tags "${tags}")
    list(FIND tags "v${release}" tagged)
    if(NOT tagged EQUAL -1)
        set(${out} ${version} PARENT_SCOPE)
        return()
    endif()
    # A shallow clone counts only the commits it fetched, and its build would sort before older ones.
    selvo_git(shallow rev-parse --is-shallow-repository)
    if(shallow STREQUAL "true")
        message(FATAL_ERROR "${source_dir} is a shallow clone: the package's version counts every commit of its "
                            "history. Fetch it whole (git fetch --unshallow) and configure again.")
    endif()
    selvo_git(count rev-list --count ${commit})
    selvo_git(hash rev-parse --short=7 ${commit})
    set(${out} "${version}+git${count}.${hash}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT COMMIT)
        set(COMMIT HEAD)
    endif()
    find_program(SELVO_GIT git)
    execute_process(COMMAND ${SELVO_GIT} -C ${SOURCE_DIR} show ${COMMIT}:CMakeLists.txt OUTPUT_VARIABLE lists
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        file(READ ${SOURCE_DIR}/CMakeLists.txt lists)
    endif()
    if(NOT lists MATCHES "project\\(TavrinSelvo VERSION ([0-9.]+)")
        message(FATAL_ERROR "${SOURCE_DIR}: no project version in CMakeLists.txt of ${COMMIT}")
    endif()
    selvo_package_version(version ${SOURCE_DIR} ${CMAKE_MATCH_1} ${COMMIT})
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
