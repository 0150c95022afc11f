# Every RUNPATH (or RPATH) entry of every program, library and plug-in, in
# the build tree and installed, is an absolute path or starts at $ORIGIN. An
# empty or relative entry is searched from the current folder, so a run from
# a folder holding a library of the same name would load that one.
#   cmake -DBUILD=<build dir> -DWORK=<scratch dir> -P runpaths.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

# The build tree's linked files (not its object files), and all installed.
file(GLOB files LIST_DIRECTORIES false ${BUILD}/bin/* ${BUILD}/lib/* ${BUILD}/plugins/* ${BUILD}/test-plugins/*
    ${BUILD}/tests/* ${BUILD}/python/zorp/*)
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${WORK}/prefix/*)
list(APPEND files ${installed})

set(checked 0)
set(faults "")
foreach(file ${files})
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")  # ELF
    continue()
  endif()
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    continue()  # an object file without a dynamic section
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^[]*\\[[^]]*\\]" entries "${dynamic}")
  foreach(entry ${entries})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" path "${entry}")
    # An empty first or last entry, or two separators in a row, are empty entries.
    string(REPLACE ":" ";" parts "${path}")
    if(path MATCHES "^:|:$|::")
      string(APPEND faults "  ${file}: empty entry in '${path}'\n")
    endif()
    foreach(part ${parts})
      if(NOT part MATCHES "^(/|\\$ORIGIN)")
        string(APPEND faults "  ${file}: entry '${part}' is neither absolute nor from \$ORIGIN\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no ELF file found under ${BUILD} or the installed tree")
endif()
if(faults)
  message(FATAL_ERROR "unsafe RUNPATH entries:\n${faults}")
endif()
message(STATUS "${checked} ELF files, every RUNPATH entry absolute or from \$ORIGIN")
file(REMOVE_RECURSE ${WORK})
