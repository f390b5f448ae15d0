# SelvaneAmp_CLAP: a loadable module exporting clap_entry, built from our own
# CLAP layer and the shared-code library.
file(GLOB SELVANE_CLAP_SOURCES CONFIGURE_DEPENDS ${SELVANE_SRC}/platform/clap/*.cpp)
if(SELVANE_CLAP_SOURCES)
    add_library(SelvaneAmp_CLAP MODULE ${SELVANE_CLAP_SOURCES})
    selvane_configure_shared(SelvaneAmp_CLAP)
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
endif()
