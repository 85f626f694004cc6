# Batched compilation for the largest libraries: each batch of their files is
# compiled as one translation unit, so the headers they share are parsed once
# per batch. The batch files include the sources by paths relative to the
# build folder, so that two clones' batches are the same text and ccache hits
# across them (CMake's own unity files name absolute paths).
# TAVIK_UNITY_BUILD=OFF compiles every file on its own.
option(TAVIK_UNITY_BUILD "Compile the large libraries' files in batches" ON)
set(TAVIK_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch of a batched library")

# The sources that compile one batch: its batch file, or the file itself for
# a batch of one.
function(_tavik_write_unity_batch target index files out)
  list(LENGTH files _count)
  if(_count LESS 2)
    set(${out} "${files}" PARENT_SCOPE)
    return()
  endif()
  get_target_property(_bindir "${target}" BINARY_DIR)
  set(_dir "${_bindir}/unity")
  set(_file "${_dir}/${target}_${index}.cpp")
  set(_content "// Generated: one batch of ${target}'s files.\n")
  foreach(_source IN LISTS files)
    file(RELATIVE_PATH _relative "${_dir}" "${_source}")
    string(APPEND _content "#include \"${_relative}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${_file}" CONTENT "${_content}")
  set(${out} "${_file}" PARENT_SCOPE)
endfunction()

function(_tavik_has_own_settings target source out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(_property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
    get_source_file_property(_value "${source}" TARGET_DIRECTORY "${target}" ${_property})
    if(_value)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# tavik_unity_build(TARGETS <target>... ALONE <file>...): the ALONE files
# (relative to the project's folder) are compiled on their own: their
# file-local names clash with another file's, or they need platform macros
# (X11's `None`, Vulkan's Xlib surface) that must not reach other files.
# Only the target's own list of sources changes: a file that other targets
# also compile stays a source of theirs.
function(tavik_unity_build)
  if(NOT TAVIK_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 _arg "" "" "TARGETS;ALONE")
  list(TRANSFORM _arg_ALONE PREPEND "${PROJECT_SOURCE_DIR}/")
  foreach(_target IN LISTS _arg_TARGETS)
    get_target_property(_sources "${_target}" SOURCES)
    get_target_property(_srcdir "${_target}" SOURCE_DIR)
    set(_kept "")
    set(_batch "")
    set(_index 0)
    foreach(_source IN LISTS _sources)
      if(NOT _source MATCHES "\\.cpp$" OR _source MATCHES "\\$<")
        list(APPEND _kept "${_source}")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY "${_srcdir}" NORMALIZE OUTPUT_VARIABLE _absolute)
      _tavik_has_own_settings("${_target}" "${_absolute}" _own)
      if(_absolute IN_LIST _arg_ALONE OR _own)
        list(APPEND _kept "${_source}")
        continue()
      endif()
      list(APPEND _batch "${_absolute}")
      list(LENGTH _batch _count)
      if(_count EQUAL TAVIK_UNITY_BATCH_SIZE)
        _tavik_write_unity_batch("${_target}" ${_index} "${_batch}" _compiled)
        list(APPEND _kept ${_compiled})
        math(EXPR _index "${_index} + 1")
        set(_batch "")
      endif()
    endforeach()
    if(_batch)
      _tavik_write_unity_batch("${_target}" ${_index} "${_batch}" _compiled)
      list(APPEND _kept ${_compiled})
    endif()
    set_property(TARGET "${_target}" PROPERTY SOURCES ${_kept})
  endforeach()
endfunction()
