# desktop_embed_js(<target> <symbol> <file>): compiles <file> into <target> as the text
# desktop_js::<symbol> (declare it with DESKTOP_EMBEDDED_JS(<symbol>) from desktop/embed.h).
set(DESKTOP_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake" CACHE INTERNAL "")

function(desktop_embed_js target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_js/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P "${DESKTOP_EMBED_SCRIPT}"
    DEPENDS "${abs}" "${DESKTOP_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
