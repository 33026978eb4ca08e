# How cmake/write_version.cmake names a tree, on scratch trees in WORK_DIR:
#   cmake -DGIT=<git> -DWORK_DIR=<dir> -DWRITE_VERSION=<write_version.cmake> -P version_text_test.cmake
cmake_minimum_required(VERSION 3.25)

function(version_of out_var dir)
    if(NOT base)
        set(base 0.1.0)
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${dir}" -DBASE_VERSION=${base} -DPRINT=ON
                            -P "${WRITE_VERSION}"
        OUTPUT_VARIABLE text RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "write_version.cmake failed on ${dir}")
    endif()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(expect_version case dir expected)
    version_of(text "${dir}")
    if(text STREQUAL expected)
        message(STATUS "ok   ${case}: ${text}")
    else()
        message(SEND_ERROR "FAIL ${case}: got \"${text}\", expected \"${expected}\"")
    endif()
endfunction()

function(git)
    execute_process(COMMAND "${GIT}" -C "${tree}" -c user.name=test -c user.email=test@invalid
                            -c commit.gpgsign=false ${ARGN}
        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "git ${ARGN}: ${error}")
    endif()
endfunction()

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${tree}/sub")
file(WRITE "${tree}/sub/file.txt" "one\n")
file(WRITE "${tree}/.gitignore" "/build/\n")

# Not yet a checkout of its own (in the build tree it lies inside the project's).
expect_version("no checkout of its own" "${tree}" "0.1.0+unknown")
# An export by git archive: the commit that export-subst wrote in, or, when
# nothing was substituted (a copy of a checkout's file), nothing known.
file(MAKE_DIRECTORY "${tree}/cmake")
file(WRITE "${tree}/cmake/archive-commit.txt" "\$Format:%H %ct\$\n")
expect_version("copied file, not exported" "${tree}" "0.1.0+unknown")
file(WRITE "${tree}/cmake/archive-commit.txt" "0123456789abcdef0123456789abcdef01234567 1766361600\n")
expect_version("git archive export" "${tree}" "0.1.0+g0123456")
set(base 0.2.0-dev)
expect_version("git archive export between releases" "${tree}" "0.2.0-dev+g0123456")
unset(base)
file(REMOVE_RECURSE "${tree}/cmake")

git(init -q)
git(add .)
git(commit -q -m one)
execute_process(COMMAND "${GIT}" -C "${tree}" rev-parse HEAD OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE)
string(SUBSTRING "${hash}" 0 7 short_hash)
expect_version("clean commit" "${tree}" "0.1.0+g${short_hash}")

file(MAKE_DIRECTORY "${tree}/build")
file(WRITE "${tree}/build/output.txt" "built\n")
expect_version("ignored build output" "${tree}" "0.1.0+g${short_hash}")

file(WRITE "${tree}/sub/file.txt" "two\n")
expect_version("changed tracked file" "${tree}" "0.1.0+g${short_hash}.dirty")
git(add sub/file.txt)
expect_version("staged change" "${tree}" "0.1.0+g${short_hash}.dirty")

git(commit -q -m two)
execute_process(COMMAND "${GIT}" -C "${tree}" rev-parse HEAD OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE)
string(SUBSTRING "${hash}" 0 7 second_hash)
expect_version("next commit" "${tree}" "0.1.0+g${second_hash}")
set(base 0.2.0-dev)
expect_version("between releases" "${tree}" "0.2.0-dev+g${second_hash}")
unset(base)

file(WRITE "${tree}/new.txt" "new\n")
expect_version("untracked file" "${tree}" "0.1.0+g${second_hash}.dirty")
file(REMOVE "${tree}/new.txt")

file(REMOVE "${tree}/sub/file.txt")
expect_version("deleted file" "${tree}" "0.1.0+g${second_hash}.dirty")
git(checkout -q -- sub/file.txt)

# A source tree unpacked inside some other checkout is not that checkout's commit.
expect_version("folder inside a checkout" "${tree}/sub" "0.1.0+unknown")

# The files the build writes: the header for the resource compiler and the plain text.
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${tree}" -DBASE_VERSION=2.13.4-dev
                        "-DOUTPUT_DIR=${WORK_DIR}/out" -P "${WRITE_VERSION}" RESULT_VARIABLE failed)
file(READ "${WORK_DIR}/out/slidebridge_version.h" header)
file(READ "${WORK_DIR}/out/slidebridge_version.txt" plain)
foreach(line "#define SLIDEBRIDGE_VERSION_MAJOR 2\n" "#define SLIDEBRIDGE_VERSION_MINOR 13\n"
             "#define SLIDEBRIDGE_VERSION_PATCH 4\n" "#define SLIDEBRIDGE_VERSION_TEXT \"2.13.4-dev+g${second_hash}\"\n")
    string(FIND "${header}" "${line}" at)
    if(failed OR at EQUAL -1)
        message(SEND_ERROR "FAIL header: no line ${line}in:\n${header}")
    endif()
endforeach()
if(NOT plain STREQUAL "2.13.4-dev+g${second_hash}\n")
    message(SEND_ERROR "FAIL text file: \"${plain}\"")
endif()
