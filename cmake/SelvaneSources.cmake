# Sources are collected by folder so that each subsystem only adds files.
set(SELVANE_SRC ${CMAKE_SOURCE_DIR}/src)
file(GLOB_RECURSE SELVANE_SHARED_SOURCES CONFIGURE_DEPENDS
    ${SELVANE_SRC}/foundation/*.cpp
    ${SELVANE_SRC}/modelfile/*.cpp
    ${SELVANE_SRC}/processor/*.cpp
    ${SELVANE_SRC}/capture/*.cpp
    ${SELVANE_SRC}/library/*.cpp
    ${SELVANE_SRC}/dsp/*.cpp
    ${SELVANE_SRC}/cabinet/*.cpp
    ${SELVANE_SRC}/panel/*.cpp
    ${SELVANE_SRC}/standalone/*.cpp
    ${SELVANE_SRC}/tools/*.cpp
    ${SELVANE_SRC}/platform/nam/*.cpp)

# Engine code without the GUI: what the fuzz targets and sanitizer builds take.
file(GLOB_RECURSE SELVANE_ENGINE_SOURCES CONFIGURE_DEPENDS
    ${SELVANE_SRC}/foundation/*.cpp
    ${SELVANE_SRC}/modelfile/*.cpp
    ${SELVANE_SRC}/capture/*.cpp
    ${SELVANE_SRC}/library/*.cpp
    ${SELVANE_SRC}/dsp/*.cpp
    ${SELVANE_SRC}/cabinet/*.cpp
    ${SELVANE_SRC}/platform/nam/*.cpp)

# The processor with the editor its product opens: what a fuzz target of the plug-in state takes
# on top of the engine code.
file(GLOB_RECURSE SELVANE_PROCESSOR_SOURCES CONFIGURE_DEPENDS
    ${SELVANE_SRC}/processor/*.cpp
    ${SELVANE_SRC}/panel/*.cpp)

# Built-in data (data/): each folder is one set of named resources, GuitarCabinetData.h and so on.
include(${CMAKE_CURRENT_LIST_DIR}/EmbedData.cmake)
add_library(selvane_embedded_data STATIC)
target_include_directories(selvane_embedded_data PRIVATE ${SELVANE_SRC})
selvane_embed_folder(selvane_embedded_data GuitarCabinetData ${CMAKE_SOURCE_DIR}/data/cabinets/guitar)
selvane_embed_folder(selvane_embedded_data BassCabinetData ${CMAKE_SOURCE_DIR}/data/cabinets/bass)

add_library(selvane_deps INTERFACE)
target_include_directories(selvane_deps INTERFACE ${SELVANE_SRC})
target_link_libraries(selvane_deps INTERFACE
    nlohmann_json::nlohmann_json Eigen3::Eigen PkgConfig::FFTW3F PkgConfig::WEBP selvane_embedded_data)

# Warnings for our code; exact arithmetic everywhere (no contraction into FMA, no fast-math).
function(selvane_configure_shared target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off -fno-fast-math>)
    set_source_files_properties(${SELVANE_SHARED_SOURCES} ${SELVANE_ENGINE_SOURCES}
        TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wno-unused-parameter")
endfunction()
