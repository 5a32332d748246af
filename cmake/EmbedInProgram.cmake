# velmora_embed_files(<source> <name> <file>...): a generated C++ source, <source>, that holds the
# files' bytes as the table <name> (platform/embedded_file.h), made again when one changes.
function(velmora_embed_files source name)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} -DNAME=${name} "-DFILES=${ARGN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake VERBATIM)
endfunction()
