# The variant list (src/backends/variants.txt) for the build:
#   SLIDEBRIDGE_VARIANTS                      the variant numbers, in list order
#   SLIDEBRIDGE_VARIANT_<n>_REPORT_LENGTH     the input report's length
#   SLIDEBRIDGE_VARIANT_<n>_BACKEND           the backend folder under src/backends
#   slidebridge_dll_name(<out> <n> <arch>)    slidebridge-v<n>-<arch> (the target and file name)
#   slidebridge_dll_names(<out> <arch>)       that name for every variant
# and, in SLIDEBRIDGE_VARIANT_DIR, the headers slidebridge_variant_list.h
# (the list's rows for src/backends/variants.h), slidebridge_each_variant.h
# (SLIDEBRIDGE_EACH_VARIANT(row): row(<n>) for every variant, for code that
# names each variant's own symbols) and slidebridge_variant_tests.h (each
# variant's tests/variants/v<n>.h for tests/variant_reports.h).
set(SLIDEBRIDGE_VARIANT_FILE "${CMAKE_SOURCE_DIR}/src/backends/variants.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SLIDEBRIDGE_VARIANT_FILE}")

include("${CMAKE_CURRENT_LIST_DIR}/variant_list.cmake")
slidebridge_read_variant_list("${SLIDEBRIDGE_VARIANT_FILE}")
set(variant_rows "")
set(variant_test_includes "")
set(variant_test_rows "")
set(variant_numbers "")
foreach(number IN LISTS SLIDEBRIDGE_VARIANTS)
    set(length ${SLIDEBRIDGE_VARIANT_${number}_REPORT_LENGTH})
    set(backend ${SLIDEBRIDGE_VARIANT_${number}_BACKEND})
    # Test data per variant, not per backend folder: two variants that share
    # a backend are each tested against their own report.
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/tests/variants/v${number}.h")
        message(FATAL_ERROR "${SLIDEBRIDGE_VARIANT_FILE}: variant ${number} has no tests/variants/v${number}.h "
                            "(its report layout and examples)")
    endif()
    string(APPEND variant_rows "    {${number}, ${length}, \"${backend}\"},\n")
    string(APPEND variant_test_includes "#include \"variants/v${number}.h\"\n")
    string(APPEND variant_test_rows " row(${number}, v${number})")
    string(APPEND variant_numbers " row(${number})")
endforeach()

set(SLIDEBRIDGE_VARIANT_DIR "${CMAKE_BINARY_DIR}/variants")
file(CONFIGURE OUTPUT "${SLIDEBRIDGE_VARIANT_DIR}/slidebridge_variant_list.h"
     CONTENT "// Written by cmake/variants.cmake from src/backends/variants.txt.\n${variant_rows}")
file(CONFIGURE OUTPUT "${SLIDEBRIDGE_VARIANT_DIR}/slidebridge_each_variant.h"
     CONTENT "// Written by cmake/variants.cmake from src/backends/variants.txt.\n#pragma once\n\
#define SLIDEBRIDGE_EACH_VARIANT(row)${variant_numbers}\n")
file(CONFIGURE OUTPUT "${SLIDEBRIDGE_VARIANT_DIR}/slidebridge_variant_tests.h"
     CONTENT "// Written by cmake/variants.cmake from src/backends/variants.txt.\n#pragma once\n${variant_test_includes}\
#define SLIDEBRIDGE_EACH_VARIANT_TESTS(row)${variant_test_rows}\n")

function(slidebridge_dll_name out variant arch)
    set(${out} slidebridge-v${variant}-${arch} PARENT_SCOPE)
endfunction()

function(slidebridge_dll_names out arch)
    set(names)
    foreach(variant IN LISTS SLIDEBRIDGE_VARIANTS)
        slidebridge_dll_name(name ${variant} ${arch})
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()
