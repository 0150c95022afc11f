# The tool starts without the libraries only the page's server and the audio
# render use (they come with the faces module when a command needs them):
# loading and relocating them took longer than reading a 3 MB song.
#   cmake -DTOOL=<zorp> -DMODULE=<libzorp-faces.so> -DPLATFORM_DIR=<its lib folder> -DPLUGINS=<plug-ins>
#         -DSONG=<a MIDI file> -DWORK=<scratch dir> -P tool_libraries.cmake
execute_process(COMMAND readelf -d ${TOOL} OUTPUT_VARIABLE tool RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${TOOL} failed")
endif()
execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE module RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${MODULE} failed")
endif()
foreach(library fluidsynth sndfile cpp-httplib)
  if(tool MATCHES "NEEDED[^\n]*lib${library}")
    message(FATAL_ERROR "the tool loads lib${library} at every start:\n${tool}")
  endif()
  if(NOT module MATCHES "NEEDED[^\n]*lib${library}")
    message(FATAL_ERROR "the faces module does not bring lib${library}:\n${module}")
  endif()
endforeach()

# Without the module beside it, the tool still converts, and a command that
# needs the module says which file it could not load.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin ${WORK}/lib)
file(COPY ${TOOL} DESTINATION ${WORK}/bin)
file(GLOB platform ${PLATFORM_DIR}/libglobalmem.so* ${PLATFORM_DIR}/libzorpclock.so*)
file(COPY ${platform} DESTINATION ${WORK}/lib)
execute_process(COMMAND ${WORK}/bin/zorp convert ${SONG} ${WORK}/out.mid -c quantizer --plugin-dir ${PLUGINS} -q
    RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tool without the faces module did not convert (${status}): ${err}")
endif()
execute_process(COMMAND ${WORK}/bin/zorp render ${SONG} ${WORK}/out.wav RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "cannot load libzorp-faces.so" OR EXISTS ${WORK}/out.wav)
  message(FATAL_ERROR "render without the faces module: status ${status}, '${err}'")
endif()
file(REMOVE_RECURSE ${WORK})
