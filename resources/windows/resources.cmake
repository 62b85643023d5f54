# The Windows modules' real resources: the same lists as the Linux tables become
# resource scripts (tools/make_rc.cpp) for windres, with the same types and
# identifiers: string table, dialog templates, icons, the dictionary, and a version
# block for each module. Included by ../CMakeLists.txt on Windows.
set(plugin_version ${CMAKE_CURRENT_BINARY_DIR}/plugin_version.bin)
add_custom_command(OUTPUT ${plugin_version}
  COMMAND make_version ${plugin_version} ${PROJECT_VERSION} "picodex image plug-in" dll
  DEPENDS make_version COMMENT "Writing the plug-in's version block")

set(PICODEX_PLUGIN_RC ${CMAKE_CURRENT_BINARY_DIR}/plugin.rc)
add_custom_command(OUTPUT ${PICODEX_PLUGIN_RC}
  COMMAND make_rc ${PICODEX_PLUGIN_RC} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin.resources ${CMAKE_CURRENT_SOURCE_DIR}/windows/plugin.resources
  DEPENDS make_rc ${resource_sources} ${PICODEX_GENERATED_RESOURCES} ${plugin_version}
  COMMENT "Writing the plug-in's resource script")

set(PICODEX_HOST_RC ${CMAKE_CURRENT_BINARY_DIR}/host.rc)
add_custom_command(OUTPUT ${PICODEX_HOST_RC}
  COMMAND make_rc ${PICODEX_HOST_RC} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/host.resources
  DEPENDS make_rc ${CMAKE_CURRENT_SOURCE_DIR}/host.resources ${PICODEX_HOST_GENERATED_RESOURCES}
  COMMENT "Writing the host's resource script")

# The scripts are compiled into targets of other folders; this target owns the
# commands that write them.
add_custom_target(picodex_resource_scripts ALL DEPENDS ${PICODEX_PLUGIN_RC} ${PICODEX_HOST_RC})
