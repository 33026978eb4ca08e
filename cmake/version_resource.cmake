# The version of the build: SLIDEBRIDGE_VERSION_TEXT at configure time, and
# the header slidebridge_version.h that the slidebridge_version target
# rewrites on every build, for the binaries' version resources.
include("${CMAKE_CURRENT_LIST_DIR}/version.cmake")

slidebridge_version_text(SLIDEBRIDGE_VERSION_TEXT "${SLIDEBRIDGE_RELEASE_VERSION}" "${CMAKE_SOURCE_DIR}")
# A commit reruns the configure step, so SLIDEBRIDGE_VERSION_TEXT follows HEAD;
# an edit that is not committed shows in the header on the next build.
slidebridge_git_head_files(slidebridge_git_files "${CMAKE_SOURCE_DIR}")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${slidebridge_git_files})

set(SLIDEBRIDGE_VERSION_DIR "${CMAKE_BINARY_DIR}/version")
set(SLIDEBRIDGE_VERSION_HEADER "${SLIDEBRIDGE_VERSION_DIR}/slidebridge_version.h")
# The files exist from the configure step on; the target brings them up to date.
slidebridge_write_version_files("${SLIDEBRIDGE_VERSION_DIR}" "${SLIDEBRIDGE_RELEASE_VERSION}" "${SLIDEBRIDGE_VERSION_TEXT}")
add_custom_target(slidebridge_version
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}" "-DBASE_VERSION=${SLIDEBRIDGE_RELEASE_VERSION}"
            "-DOUTPUT_DIR=${SLIDEBRIDGE_VERSION_DIR}" -P "${CMAKE_CURRENT_LIST_DIR}/write_version.cmake"
    BYPRODUCTS "${SLIDEBRIDGE_VERSION_HEADER}" "${SLIDEBRIDGE_VERSION_DIR}/slidebridge_version.txt"
    VERBATIM)

# slidebridge_version_resource(<target> <description>): gives the DLL or
# program <target> its version resource, from the one template version.rc.in.
function(slidebridge_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
        set(SLIDEBRIDGE_RC_FILE_TYPE VFT_DLL)
        set(SLIDEBRIDGE_RC_FILE_NAME "${output_name}${CMAKE_SHARED_LIBRARY_SUFFIX}")
    else()
        set(SLIDEBRIDGE_RC_FILE_TYPE VFT_APP)
        set(SLIDEBRIDGE_RC_FILE_NAME "${output_name}${CMAKE_EXECUTABLE_SUFFIX}")
    endif()
    set(SLIDEBRIDGE_RC_DESCRIPTION "${description}")
    set(SLIDEBRIDGE_RC_INTERNAL_NAME "${output_name}")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    # The resource compiler leaves no dependency file: name the header here.
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${SLIDEBRIDGE_VERSION_HEADER}")
    target_include_directories(${target} PRIVATE "${SLIDEBRIDGE_VERSION_DIR}")
    add_dependencies(${target} slidebridge_version)
endfunction()
