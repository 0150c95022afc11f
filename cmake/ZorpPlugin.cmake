# zorp_add_plugin(name sources...): a converter plug-in in plugins/ of the
# build tree exporting ZorpConvert alone: <name>.so importing the
# movable-memory functions from libglobalmem.so, found beside it in the build
# tree (../lib) or installed (..); on Windows <name>.dll on kernel32.
set(ZORP_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)
set(ZORP_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zorp)

function(zorp_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  if(WIN32)
    # <name>.dll exporting the undecorated cdecl ZorpConvert alone (only
    # dllexport is exported), on the system's kernel32, the C++ run-time
    # linked in so the DLL needs no other compiler's DLL.
    target_link_libraries(${name} PRIVATE convcore kernel32)
    set_target_properties(${name} PROPERTIES
      PREFIX ""
      SUFFIX ".dll"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols)
    set_property(GLOBAL APPEND PROPERTY ZORP_PLUGINS ${name})
    install(TARGETS ${name} LIBRARY DESTINATION ${ZORP_PLUGIN_INSTALL_DIR})
    return()
  endif()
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
