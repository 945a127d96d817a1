# Files compiled into the shell.
configure_file(${CMAKE_SOURCE_DIR}/config/quillmore.conf.json.in
  ${CMAKE_BINARY_DIR}/generated/config/quillmore.conf.json @ONLY)
quillmore_embed(quillmore_desktop_lib builtin_config_json raw
  ${CMAKE_BINARY_DIR}/generated/config/quillmore.conf.json)

# The offline page names the default dashboard host in its fallback address; a build with another
# host serves a copy with that host in its place.
set(OFFLINE_PAGE ${CMAKE_SOURCE_DIR}/offline/index.html)
if(NOT QUILLMORE_DASHBOARD_HOST STREQUAL "app.quillmore.example")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OFFLINE_PAGE})
  file(READ ${OFFLINE_PAGE} page)
  string(REPLACE "https://app.quillmore.example" "https://${QUILLMORE_DASHBOARD_HOST}" page "${page}")
  set(OFFLINE_PAGE ${CMAKE_BINARY_DIR}/generated/offline/index.html)
  file(WRITE ${OFFLINE_PAGE} "${page}")
endif()
quillmore_embed(quillmore_desktop_lib offline_index_html_br brotli ${OFFLINE_PAGE})

quillmore_embed(quillmore_desktop_lib trace_page_script_js raw ${CMAKE_SOURCE_DIR}/src/trace/trace_page_script.js)
