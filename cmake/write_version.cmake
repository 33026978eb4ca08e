cmake_minimum_required(VERSION 3.25)
# Run by the build on every build (the slidebridge_version target):
#   cmake -DSOURCE_DIR=<tree> -DBASE_VERSION=<x.y.z> -DOUTPUT_DIR=<dir> -P write_version.cmake
# With -DPRINT=ON it prints the version text of SOURCE_DIR instead.
include("${CMAKE_CURRENT_LIST_DIR}/version.cmake")
slidebridge_version_text(text "${BASE_VERSION}" "${SOURCE_DIR}")
if(PRINT)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${text}")
else()
    slidebridge_write_version_files("${OUTPUT_DIR}" "${BASE_VERSION}" "${text}")
endif()
