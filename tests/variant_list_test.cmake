# The one reader of the variant list, cmake/variant_list.cmake, as the
# scripts run it through scripts/common.sh, on scratch lists in WORK_DIR:
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<dir> -P variant_list_test.cmake
cmake_minimum_required(VERSION 3.25)

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${tree}/src/backends/backend_a" "${tree}/src/backends/backend_b" "${tree}/scripts")
file(COPY "${SOURCE_DIR}/cmake/variant_list.cmake" DESTINATION "${tree}/cmake")
file(COPY "${SOURCE_DIR}/scripts/common.sh" DESTINATION "${tree}/scripts")

# expect_list(<case> <list text> <expected variant_numbers output or "">
#             <expected message part or "">)
function(expect_list case list numbers message)
    file(WRITE "${tree}/src/backends/variants.txt" "# a comment\n${list}")
    execute_process(COMMAND sh -c "root=\"$1\"; . \"$root/scripts/common.sh\"; variant_numbers | paste -sd' ' -; report_length 2"
                            sh "${tree}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(message STREQUAL "")
        if(failed OR NOT output STREQUAL "${numbers}")
            message(SEND_ERROR "FAIL ${case}: status ${failed}, output \"${output}\", errors ${errors}")
            return()
        endif()
    else()
        # CMake wraps its messages: compare with the spaces made one.
        string(REGEX REPLACE "[ \t\n]+" " " errors "${errors}")
        string(FIND "${errors}" "${message}" at)
        if(NOT failed OR at EQUAL -1)
            message(SEND_ERROR "FAIL ${case}: status ${failed}, errors \"${errors}\", expected \"${message}\"")
            return()
        endif()
    endif()
    message(STATUS "ok   ${case}")
endfunction()

expect_list("two variants" "1 11 backend_a\n2 36 backend_b\n" "1 2\n36" "")
expect_list("spaces between and after" "1   11  backend_a  \n2 36 backend_b\n" "1 2\n36" "")
expect_list("a length missing" "1 backend_a\n" "" "not \"number length folder\": 1 backend_a")
expect_list("a word for a number" "one 11 backend_a\n" "" "not \"number length folder\"")
expect_list("a tab" "1\t11 backend_a\n" "" "not \"number length folder\": 1")
expect_list("a variant twice" "1 11 backend_a\n1 36 backend_b\n" "" "variant 1 is listed twice")
expect_list("no backend folder" "1 11 backend_c\n" "" "variant 1 has no folder src/backends/backend_c")
expect_list("no variant" "" "" "lists no variant")
