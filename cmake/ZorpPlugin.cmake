# zorp_add_plugin(name ENTRY file CODE sources...): a converter plug-in in
# plugins/ of the build tree exporting ZorpConvert alone: <name>.so importing
# the movable-memory functions from libglobalmem.so, found beside it in the
# build tree (../lib) or installed (..); on Windows <name>.dll on kernel32.
# The CODE sources form the object library <name>_code, compiled as the
# plug-in is, so that tests link the converter's code without its entry.
set(ZORP_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)
set(ZORP_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zorp)

function(zorp_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 plugin "" "ENTRY" "CODE")
  if(NOT plugin_ENTRY OR NOT plugin_CODE OR plugin_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zorp_add_plugin(${name}): give ENTRY <file> and CODE <sources...>")
  endif()
  add_library(${name}_code OBJECT ${plugin_CODE})
  target_link_libraries(${name}_code PUBLIC convcore)
  # The define CMake gives the plug-in's own sources, so both compile alike.
  target_compile_definitions(${name}_code PRIVATE ${name}_EXPORTS)
  set_target_properties(${name}_code PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${name} MODULE ${plugin_ENTRY})
  target_link_libraries(${name} PRIVATE ${name}_code)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
  set_property(GLOBAL APPEND PROPERTY ZORP_PLUGINS ${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${ZORP_PLUGIN_INSTALL_DIR})
  if(WIN32)
    # <name>.dll exporting the undecorated cdecl ZorpConvert alone (only
    # dllexport is exported), on the system's kernel32, the C++ run-time
    # linked in so the DLL needs no other compiler's DLL.
    target_link_libraries(${name} PRIVATE kernel32)
    set_target_properties(${name} PROPERTIES SUFFIX ".dll")
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols)
    # The entry returns with its own ret rather than jumping on into the
    # converter's call, so that the DLL check can read its calling convention.
    set_source_files_properties(${plugin_ENTRY} TARGET_DIRECTORY ${name}
        PROPERTIES COMPILE_OPTIONS -fno-optimize-sibling-calls)
    return()
  endif()
  target_link_libraries(${name} PRIVATE globalmem)
  # Hidden in the entry and in the code alike: only the version script's
  # ZorpConvert leaves the plug-in.
  set_target_properties(${name} ${name}_code PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set_target_properties(${name} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../lib:$ORIGIN/..")
  target_link_options(${name} PRIVATE ${ZORP_NO_UNDEFINED_FLAG} -Wl,--version-script=${ZORP_PLUGIN_EXPORTS})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZORP_PLUGIN_EXPORTS})
endfunction()
