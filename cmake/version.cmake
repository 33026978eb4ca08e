# The release version. It lives in one place, SLIDEBRIDGE_RELEASE_VERSION in
# the top-level CMakeLists.txt ("0.2.0" or "0.2.0-dev"); the build adds the
# commit it is built from: "0.2.0-dev+g1a2b3c4", with ".dirty" when the work
# tree differs from that commit (untracked files count, ignored ones do not).
# A tree exported by git archive names its commit in cmake/archive-commit.txt
# (export-subst in .gitattributes) and gets the same text as a clean
# checkout of that commit; any other tree outside a git checkout is
# "0.2.0-dev+unknown". Included at configure time and by write_version.cmake, which
# the build runs every time so that a commit or an edit shows at once.

# Sets <out_var> to the version text of the tree at <source_dir>.
function(slidebridge_version_text out_var base_version source_dir)
    set(text "${base_version}+unknown")
    find_program(SLIDEBRIDGE_GIT git)
    if(SLIDEBRIDGE_GIT)
        execute_process(COMMAND "${SLIDEBRIDGE_GIT}" -C "${source_dir}" rev-parse --show-toplevel HEAD
            RESULT_VARIABLE failed OUTPUT_VARIABLE lines ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        # A tree unpacked inside some other checkout is not that checkout's commit.
        if(NOT failed)
            string(REPLACE "\n" ";" lines "${lines}")
            list(GET lines 0 top)
            list(GET lines 1 hash)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${source_dir}" source)
            if(NOT top STREQUAL source)
                set(failed 1)
            endif()
        endif()
        if(failed)
            # Not a checkout: git archive's export of a commit, or nothing known.
            set(hash "")
            if(EXISTS "${source_dir}/cmake/archive-commit.txt")
                file(STRINGS "${source_dir}/cmake/archive-commit.txt" hash REGEX "^[0-9a-f]+ [0-9]+$" LIMIT_COUNT 1)
            endif()
            if(hash MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])[0-9a-f]* ")
                set(text "${base_version}+g${CMAKE_MATCH_1}")
            endif()
        else()
            string(SUBSTRING "${hash}" 0 7 short_hash)
            set(text "${base_version}+g${short_hash}")
            # --no-optional-locks: a build never writes to the repository.
            execute_process(COMMAND "${SLIDEBRIDGE_GIT}" -C "${source_dir}" --no-optional-locks status --porcelain
                RESULT_VARIABLE failed OUTPUT_VARIABLE changes ERROR_QUIET)
            if(failed OR NOT changes STREQUAL "")
                string(APPEND text ".dirty")
            endif()
        endif()
    endif()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Sets <out_var> to the git files that change when HEAD moves (commit,
# checkout, reset), so that the configure step can depend on them.
function(slidebridge_git_head_files out_var source_dir)
    set(files "")
    find_program(SLIDEBRIDGE_GIT git)
    if(SLIDEBRIDGE_GIT)
        execute_process(COMMAND "${SLIDEBRIDGE_GIT}" -C "${source_dir}" symbolic-ref -q HEAD
            OUTPUT_VARIABLE branch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        foreach(name HEAD logs/HEAD ${branch})
            execute_process(COMMAND "${SLIDEBRIDGE_GIT}" -C "${source_dir}" rev-parse --git-path "${name}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE path ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT failed)
                get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${source_dir}")
                # A dependency on a file that does not exist would rerun the configure step every time.
                if(EXISTS "${path}")
                    list(APPEND files "${path}")
                endif()
            endif()
        endforeach()
    endif()
    set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# Writes <dir>/slidebridge_version.h (for C, C++ and the resource compiler)
# and <dir>/slidebridge_version.txt (the text alone, for scripts/package).
# A file whose content is unchanged keeps its time stamp, so nothing that
# includes it is rebuilt.
function(slidebridge_write_version_files dir base_version text)
    string(REGEX MATCH "^[0-9]+[.][0-9]+[.][0-9]+" numbers "${base_version}")
    string(REPLACE "." ";" numbers "${numbers}")
    list(GET numbers 0 SLIDEBRIDGE_VERSION_MAJOR)
    list(GET numbers 1 SLIDEBRIDGE_VERSION_MINOR)
    list(GET numbers 2 SLIDEBRIDGE_VERSION_PATCH)
    set(SLIDEBRIDGE_VERSION_TEXT "${text}")
    file(CONFIGURE OUTPUT "${dir}/slidebridge_version.h" @ONLY CONTENT [[
// Written by the build (cmake/version.cmake); do not edit.
#pragma once
#define SLIDEBRIDGE_VERSION_MAJOR @SLIDEBRIDGE_VERSION_MAJOR@
#define SLIDEBRIDGE_VERSION_MINOR @SLIDEBRIDGE_VERSION_MINOR@
#define SLIDEBRIDGE_VERSION_PATCH @SLIDEBRIDGE_VERSION_PATCH@
#define SLIDEBRIDGE_VERSION_TEXT "@SLIDEBRIDGE_VERSION_TEXT@"
]])
    file(CONFIGURE OUTPUT "${dir}/slidebridge_version.txt" @ONLY CONTENT "@SLIDEBRIDGE_VERSION_TEXT@\n")
endfunction()
