# Batched compilation for the largest libraries: each batch of their files is
# compiled as one translation unit, so the headers they share are parsed once
# per batch. The batch files include the sources by paths relative to the
# build folder, so that two clones' batches are the same text and ccache hits
# across them (CMake's own unity files name absolute paths).
# TAVIK_UNITY_BUILD=OFF compiles every file on its own.
option(TAVIK_UNITY_BUILD "Compile the large libraries' files in batches" ON)
set(TAVIK_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch of a batched library")

function(_tavik_write_unity_batch target index files out)
  get_target_property(_bindir "${target}" BINARY_DIR)
  set(_dir "${_bindir}/unity")
  set(_file "${_dir}/${target}_${index}.cpp")
  set(_content "// Generated: one batch of ${target}'s files.\n")
  foreach(_source IN LISTS files)
    file(RELATIVE_PATH _relative "${_dir}" "${_source}")
    string(APPEND _content "#include \"${_relative}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${_file}" CONTENT "${_content}")
  set_source_files_properties(${files} TARGET_DIRECTORY "${target}" PROPERTIES HEADER_FILE_ONLY ON)
  target_sources("${target}" PRIVATE "${_file}")
  set(${out} "${_file}" PARENT_SCOPE)
endfunction()

# tavik_unity_build(TARGETS <target>... ALONE <file>...): the ALONE files
# (relative to the project's folder) are compiled on their own: their
# file-local names clash with another file's, or they need platform macros
# (X11's `None`, Vulkan's Xlib surface) that must not reach other files.
function(tavik_unity_build)
  if(NOT TAVIK_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 _arg "" "" "TARGETS;ALONE")
  list(TRANSFORM _arg_ALONE PREPEND "${PROJECT_SOURCE_DIR}/")
  foreach(_target IN LISTS _arg_TARGETS)
    get_target_property(_sources "${_target}" SOURCES)
    get_target_property(_srcdir "${_target}" SOURCE_DIR)
    set(_batch "")
    set(_index 0)
    foreach(_source IN LISTS _sources)
      if(NOT _source MATCHES "\\.cpp$" OR _source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY "${_srcdir}" NORMALIZE OUTPUT_VARIABLE _absolute)
      if(_absolute IN_LIST _arg_ALONE)
        continue()
      endif()
      list(APPEND _batch "${_absolute}")
      list(LENGTH _batch _count)
      if(_count EQUAL TAVIK_UNITY_BATCH_SIZE)
        _tavik_write_unity_batch("${_target}" ${_index} "${_batch}" _written)
        math(EXPR _index "${_index} + 1")
        set(_batch "")
      endif()
    endforeach()
    if(_batch)
      _tavik_write_unity_batch("${_target}" ${_index} "${_batch}" _written)
    endif()
  endforeach()
endfunction()
