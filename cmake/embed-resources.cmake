# zr_embed_resources(OUTPUT COMMENT NAME=FILE...): a generated source that holds the files as a
# resource table, looked up by NAME (tools/embed_resources.cmake writes it at build time).
function(zr_embed_resources output comment)
    set(pairs "")
    set(files "")
    foreach(entry IN LISTS ARGN)
        string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
        list(APPEND files ${file})
        if(pairs)
            string(APPEND pairs "|")
        endif()
        string(APPEND pairs "${entry}")
    endforeach()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DRESOURCES=${pairs}"
                -P ${PROJECT_SOURCE_DIR}/tools/embed_resources.cmake
        DEPENDS ${files} ${PROJECT_SOURCE_DIR}/tools/embed_resources.cmake
        COMMENT "${comment}"
        VERBATIM)
endfunction()
