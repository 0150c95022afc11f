# zorp_add_plugin(name sources...): a converter plug-in <name>.so in
# plugins/ of the build tree, exporting ZorpConvert alone and importing the
# movable-memory functions from libglobalmem.so, found beside it in the
# build tree (../lib) or installed (..).
set(ZORP_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)
set(ZORP_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zorp)

function(zorp_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE convcore globalmem)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../lib:$ORIGIN/..")
  target_link_options(${name} PRIVATE ${ZORP_NO_UNDEFINED_FLAG} -Wl,--version-script=${ZORP_PLUGIN_EXPORTS})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZORP_PLUGIN_EXPORTS})
  set_property(GLOBAL APPEND PROPERTY ZORP_PLUGINS ${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${ZORP_PLUGIN_INSTALL_DIR})
endfunction()
