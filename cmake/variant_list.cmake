# Reads the variant list, src/backends/variants.txt, strictly: every line
# that is not a comment is "number length folder", each number once, each
# folder a backend under src/backends. The one reader of the list: the build
# includes it (cmake/variants.cmake), the scripts run it
#   cmake -DSLIDEBRIDGE_VARIANT_FILE=<variants.txt> -P variant_list.cmake
# which prints the rows as "number length folder", one a line, or stops
# naming the line at fault.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

# Sets SLIDEBRIDGE_VARIANTS (the numbers, in list order) and, for each
# number n, SLIDEBRIDGE_VARIANT_<n>_REPORT_LENGTH and _BACKEND.
macro(slidebridge_read_variant_list file)
    set(SLIDEBRIDGE_VARIANTS)
    get_filename_component(slidebridge_backends_dir "${file}" DIRECTORY)
    file(STRINGS "${file}" slidebridge_variant_lines REGEX "^[^#]")
    foreach(line IN LISTS slidebridge_variant_lines)
        if(NOT line MATCHES "^([0-9]+) +([0-9]+) +([A-Za-z0-9_]+) *$")
            message(FATAL_ERROR "${file}: not \"number length folder\": ${line}")
        endif()
        if(CMAKE_MATCH_1 IN_LIST SLIDEBRIDGE_VARIANTS)
            message(FATAL_ERROR "${file}: variant ${CMAKE_MATCH_1} is listed twice")
        endif()
        if(NOT IS_DIRECTORY "${slidebridge_backends_dir}/${CMAKE_MATCH_3}")
            message(FATAL_ERROR "${file}: variant ${CMAKE_MATCH_1} has no folder src/backends/${CMAKE_MATCH_3}")
        endif()
        list(APPEND SLIDEBRIDGE_VARIANTS ${CMAKE_MATCH_1})
        set(SLIDEBRIDGE_VARIANT_${CMAKE_MATCH_1}_REPORT_LENGTH ${CMAKE_MATCH_2})
        set(SLIDEBRIDGE_VARIANT_${CMAKE_MATCH_1}_BACKEND ${CMAKE_MATCH_3})
    endforeach()
    if(NOT SLIDEBRIDGE_VARIANTS)
        message(FATAL_ERROR "${file} lists no variant")
    endif()
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    slidebridge_read_variant_list("${SLIDEBRIDGE_VARIANT_FILE}")
    foreach(number IN LISTS SLIDEBRIDGE_VARIANTS)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
            "${number} ${SLIDEBRIDGE_VARIANT_${number}_REPORT_LENGTH} ${SLIDEBRIDGE_VARIANT_${number}_BACKEND}")
    endforeach()
endif()
