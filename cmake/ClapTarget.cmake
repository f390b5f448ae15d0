# SelvaneAmp_CLAP: a loadable module exporting clap_entry, built from our own
# CLAP layer and the shared-code library.
set(SELVANE_CLAP_ENTRY_SOURCE ${SELVANE_SRC}/platform/clap/ClapEntry.cpp)
file(GLOB SELVANE_CLAP_LAYER_SOURCES CONFIGURE_DEPENDS ${SELVANE_SRC}/platform/clap/*.cpp)
list(REMOVE_ITEM SELVANE_CLAP_LAYER_SOURCES ${SELVANE_CLAP_ENTRY_SOURCE})

# Makes a target a CLAP module: hidden symbols except clap_entry, ".clap" file name.
function(selvane_clap_module target)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        SUFFIX ".clap"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        # Only clap_entry leaves the module, so our JUCE never binds to another plug-in's.
        set(exports ${CMAKE_BINARY_DIR}/clap_exports.map)
        file(WRITE ${exports} "{\n  global: clap_entry;\n  local: *;\n};\n")
        target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}" "LINKER:--no-undefined")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
    endif()
endfunction()

if(EXISTS ${SELVANE_CLAP_ENTRY_SOURCE})
    # The layer without its entry, so test fixtures can wrap their own processor with it.
    add_library(selvane_clap_layer OBJECT ${SELVANE_CLAP_LAYER_SOURCES})
    selvane_configure_shared(selvane_clap_layer)
    set_source_files_properties(${SELVANE_CLAP_LAYER_SOURCES} TARGET_DIRECTORY selvane_clap_layer
        PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wno-unused-parameter")
    target_link_libraries(selvane_clap_layer PUBLIC SelvaneAmpShared)
    set_target_properties(selvane_clap_layer PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)

    add_library(SelvaneAmp_CLAP MODULE ${SELVANE_CLAP_ENTRY_SOURCE} $<TARGET_OBJECTS:selvane_clap_layer>)
    selvane_configure_shared(SelvaneAmp_CLAP)
    set_source_files_properties(${SELVANE_CLAP_ENTRY_SOURCE} TARGET_DIRECTORY SelvaneAmp_CLAP
        PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wno-unused-parameter")
    target_compile_definitions(SelvaneAmp_CLAP PRIVATE
        SELVANEAMP_CLAP_ID="${SELVANEAMP_MAKER_DOMAIN}.guitar-amp")
    target_link_libraries(SelvaneAmp_CLAP PRIVATE SelvaneAmpShared)
    selvane_clap_module(SelvaneAmp_CLAP)
    set_target_properties(SelvaneAmp_CLAP PROPERTIES
        OUTPUT_NAME "Vashmoor Guitar Amp"
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/SelvaneAmp_artefacts/CLAP)
endif()
