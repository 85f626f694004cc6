# The warm-up program renders its frame and leaves the driver's shader cache
# holding its compiled code (the software driver of the build machines keeps one); without the
# plug-in's resources it fails rather than report success.
# -DPROGRAM=... -DRESOURCES=... -DSCRATCH=...
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/cache")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "MESA_SHADER_CACHE_DIR=${SCRATCH}/cache" "${PROGRAM}" "${RESOURCES}"
  RESULT_VARIABLE rendered ERROR_VARIABLE renderedErrors)
if(NOT rendered EQUAL 0)
  message(FATAL_ERROR "warm-up exited with ${rendered}: ${renderedErrors}")
endif()
# Opening a device alone leaves the cache's empty files and fixed-size index
# (about 6 KB besides the index); the frame's compiled code adds far more.
file(GLOB_RECURSE entries "${SCRATCH}/cache/*")
set(bytes 0)
foreach(entry IN LISTS entries)
  get_filename_component(name "${entry}" NAME)
  if(NOT name STREQUAL "index")
    file(SIZE "${entry}" size)
    math(EXPR bytes "${bytes} + ${size}")
  endif()
endforeach()
if(bytes LESS 32768)
  message(FATAL_ERROR "warm-up left only ${bytes} bytes in the shader cache")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "MESA_SHADER_CACHE_DIR=${SCRATCH}/cache" "${PROGRAM}"
  "${SCRATCH}/no-resources" RESULT_VARIABLE missing ERROR_QUIET)
if(NOT missing EQUAL 1)
  message(FATAL_ERROR "warm-up without resources exited with ${missing}, not 1")
endif()
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE misuse ERROR_QUIET)
if(NOT misuse EQUAL 2)
  message(FATAL_ERROR "warm-up without arguments exited with ${misuse}, not 2")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
