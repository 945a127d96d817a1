# Files compiled into the shell. The built-in configuration and the offline page depend on the
# build settings and live with them (quillmore_build_settings in cmake/settings.cmake).
quillmore_embed(quillmore_desktop_lib trace_page_script_js raw ${CMAKE_SOURCE_DIR}/src/trace/trace_page_script.js)

# Page scripts whose values are filled in at run time (json/script_template.h).
quillmore_embed(quillmore_desktop_lib bootstrap_script_js raw ${CMAKE_SOURCE_DIR}/src/bootstrap_script.js)
quillmore_embed(quillmore_desktop_lib bridge_script_js raw ${CMAKE_SOURCE_DIR}/src/links/bridge_script.js)
quillmore_embed(quillmore_desktop_lib waiting_bridge_script_js raw
  ${CMAKE_SOURCE_DIR}/src/links/waiting_bridge_script.js)
quillmore_embed(quillmore_desktop_lib permission_script_js raw ${CMAKE_SOURCE_DIR}/src/permission/permission_script.js)
quillmore_embed(quillmore_desktop_lib push_script_js raw ${CMAKE_SOURCE_DIR}/src/push/push_script.js)

# The status item's template icon (44 x 44, grey with alpha).
quillmore_embed(quillmore_desktop_lib tray_icon_png raw ${CMAKE_SOURCE_DIR}/src/tray/status_icon.png)
