# Files compiled into the shell.
configure_file(${CMAKE_SOURCE_DIR}/config/quillmore.conf.json.in
  ${CMAKE_BINARY_DIR}/generated/config/quillmore.conf.json @ONLY)
quillmore_embed(quillmore_desktop_lib builtin_config_json raw
  ${CMAKE_BINARY_DIR}/generated/config/quillmore.conf.json)
quillmore_embed(quillmore_desktop_lib offline_index_html_br brotli ${CMAKE_SOURCE_DIR}/offline/index.html)
quillmore_embed(quillmore_desktop_lib trace_page_script_js raw ${CMAKE_SOURCE_DIR}/src/trace/trace_page_script.js)
