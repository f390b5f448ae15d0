# Built-in data: every file of a data folder becomes a named byte array of one namespace,
# with a lookup by name (the resource name is the file name made into an identifier).
#   selvane_embed_folder(<library> <namespace> <folder>)
# adds <namespace>.cpp/.h, generated from the folder at build time, to the static <library>.
# A file added to or removed from the folder reconfigures; a changed file regenerates.
set(SELVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedDataGenerate.cmake)

function(selvane_embed_folder library ns folder)
    file(GLOB entries CONFIGURE_DEPENDS ${folder}/*)
    set(files)
    foreach(entry ${entries})
        get_filename_component(leaf ${entry} NAME)
        if(NOT IS_DIRECTORY ${entry} AND NOT leaf MATCHES "^\\.")
            list(APPEND files ${entry})
        endif()
    endforeach()
    set(outdir ${CMAKE_BINARY_DIR}/embedded)
    # Rewritten only when the list changes, so a removed file regenerates the set too.
    string(REPLACE ";" "\n" listing "${files}")
    file(CONFIGURE OUTPUT ${outdir}/${ns}.files CONTENT "${listing}\n")
    add_custom_command(
        OUTPUT ${outdir}/${ns}.cpp ${outdir}/${ns}.h
        COMMAND ${CMAKE_COMMAND} -DNAMESPACE=${ns} -DFOLDER=${folder} -DOUTDIR=${outdir} -P ${SELVANE_EMBED_SCRIPT}
        DEPENDS ${files} ${outdir}/${ns}.files ${SELVANE_EMBED_SCRIPT}
        COMMENT "Embedding ${folder} as ${ns}"
        VERBATIM)
    target_sources(${library} PRIVATE ${outdir}/${ns}.cpp ${outdir}/${ns}.h)
    target_include_directories(${library} PUBLIC ${outdir})
endfunction()
