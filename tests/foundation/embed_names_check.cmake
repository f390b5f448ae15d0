# Runs the data embedder over a scratch folder: file names become resource names as the
# lookup expects them, and two files that would share a name stop the build.
#   cmake -DSCRIPT=<EmbedDataGenerate.cmake> -DWORK=<scratch dir> -P embed_names_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/in ${WORK}/in/sub)
foreach(name "blues-01-1x15-fliptop.toml" "1x12-open.toml" "guitar-cabinets.txt" "my file.v2.txt" ".hidden")
    file(WRITE "${WORK}/in/${name}" "x")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DNAMESPACE=Names -DFOLDER=${WORK}/in -DOUTDIR=${WORK}/out -P ${SCRIPT}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "embedding failed: ${rc}")
endif()
file(READ ${WORK}/out/Names.h header)
foreach(id blues011x15fliptop_toml _1x12open_toml guitarcabinets_txt my_file_v2_txt)
    if(NOT header MATCHES "const ${id};")
        message(FATAL_ERROR "no resource ${id} in:\n${header}")
    endif()
endforeach()
if(header MATCHES "hidden" OR header MATCHES "sub")
    message(FATAL_ERROR "hidden files and folders must stay out:\n${header}")
endif()
if(NOT header MATCHES "namedResourceListSize = 4;")
    message(FATAL_ERROR "expected four resources:\n${header}")
endif()

file(WRITE "${WORK}/in/1x12open.toml" "y")
execute_process(COMMAND ${CMAKE_COMMAND} -DNAMESPACE=Names -DFOLDER=${WORK}/in -DOUTDIR=${WORK}/out -P ${SCRIPT}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
    message(FATAL_ERROR "two files named _1x12open_toml were accepted")
endif()
file(REMOVE_RECURSE ${WORK})
