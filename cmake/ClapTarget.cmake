# SelvaneAmp_CLAP: a loadable module exporting clap_entry, built from our own
# CLAP layer and the shared-code library.
file(GLOB SELVANE_CLAP_SOURCES CONFIGURE_DEPENDS ${SELVANE_SRC}/platform/clap/*.cpp)
if(SELVANE_CLAP_SOURCES)
    add_library(SelvaneAmp_CLAP MODULE ${SELVANE_CLAP_SOURCES})
    selvane_configure_shared(SelvaneAmp_CLAP)
    set_source_files_properties(${SELVANE_CLAP_SOURCES} TARGET_DIRECTORY SelvaneAmp_CLAP
        PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wno-unused-parameter")
    target_compile_definitions(SelvaneAmp_CLAP PRIVATE
        SELVANEAMP_CLAP_ID="${SELVANEAMP_MAKER_DOMAIN}.guitar-amp")
    target_link_libraries(SelvaneAmp_CLAP PRIVATE SelvaneAmpShared)
    set_target_properties(SelvaneAmp_CLAP PROPERTIES
        PREFIX ""
        SUFFIX ".clap"
        OUTPUT_NAME "Vashmoor Guitar Amp"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/SelvaneAmp_artefacts/CLAP)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        # Only clap_entry leaves the module, so our JUCE never binds to another plug-in's.
        set(SELVANE_CLAP_EXPORTS ${CMAKE_CURRENT_BINARY_DIR}/clap_exports.map)
        file(WRITE ${SELVANE_CLAP_EXPORTS} "{\n  global: clap_entry;\n  local: *;\n};\n")
        target_link_options(SelvaneAmp_CLAP PRIVATE
            "LINKER:--version-script=${SELVANE_CLAP_EXPORTS}" "LINKER:--no-undefined")
        set_property(TARGET SelvaneAmp_CLAP APPEND PROPERTY LINK_DEPENDS ${SELVANE_CLAP_EXPORTS})
    endif()
endif()
