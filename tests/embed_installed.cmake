# Installs the build into a fresh prefix, builds examples/embed against it
# with find_package(zorp), and checks that the C program converts the
# example song to the bytes the installed tool writes with the same seed.
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<scratch dir> -P embed_installed.cmake
file(REMOVE_RECURSE ${WORK})
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}${err}")
  endif()
endfunction()
set(prefix ${WORK}/prefix)
set(song ${SOURCE}/examples/example.mid)
set(chain quantizer,phraser,articulator,roller)
step(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
step(${CMAKE_COMMAND} -S ${SOURCE}/examples/embed -B ${WORK}/embed -DCMAKE_PREFIX_PATH=${prefix})
step(${CMAKE_COMMAND} --build ${WORK}/embed)
step(${WORK}/embed/convert_song ${song} ${WORK}/embedded.mid 77 ${chain})
step(${prefix}/bin/zorp convert ${song} ${WORK}/tool.mid --seed 77 -c ${chain} -q)
step(${CMAKE_COMMAND} -E compare_files ${WORK}/embedded.mid ${WORK}/tool.mid)
file(REMOVE_RECURSE ${WORK})
