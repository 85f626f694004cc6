# Imported targets for every third-party library, found in the project prefix
# that scripts/deps/install.sh fills (.deps), or on the system for Debian's own.

set(TAVIK_DEPS_PREFIX "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH "Prefix filled by scripts/deps/install.sh")
set(TAVIK_VENV "${TAVIK_DEPS_PREFIX}/venv")
set(TAVIK_DEBIAN_ROOT "${TAVIK_DEPS_PREFIX}/debian/usr")
if(NOT EXISTS "${TAVIK_VENV}/bin/python")
  message(FATAL_ERROR "Dependencies: ${TAVIK_VENV} is missing; run scripts/deps/install.sh")
endif()

# --- Embedded CPython (the venv's base interpreter) ---------------------------
execute_process(
  COMMAND "${TAVIK_VENV}/bin/python" -c
    "import sys, sysconfig, os; print(';'.join([f'{sys.version_info[0]}.{sys.version_info[1]}', sys.base_prefix, sysconfig.get_paths()['include'], os.path.join(sysconfig.get_config_var('LIBDIR'), sysconfig.get_config_var('LDLIBRARY')), sysconfig.get_paths()['purelib']]))"
  OUTPUT_VARIABLE _tavik_py OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
list(GET _tavik_py 0 TAVIK_PYTHON_VERSION)
list(GET _tavik_py 1 TAVIK_PYTHON_HOME)
list(GET _tavik_py 2 _tavik_py_include)
list(GET _tavik_py 3 _tavik_py_library)
list(GET _tavik_py 4 TAVIK_SITE_PACKAGES)
add_library(tavik::python SHARED IMPORTED GLOBAL)
set_target_properties(tavik::python PROPERTIES
  IMPORTED_LOCATION "${_tavik_py_library}"
  INTERFACE_INCLUDE_DIRECTORIES "${_tavik_py_include}")
get_filename_component(TAVIK_PYTHON_LIBDIR "${_tavik_py_library}" DIRECTORY)

# --- OpenUSD: usd-core's monolithic runtime under the -dev wheels' headers ----
# usd-core is the one OpenUSD in every process, for C++ and Python alike: C++
# compiles against the headers of the -dev wheels (same release, same internal
# namespace) and links usd-core's libusd_ms; Usd and the schemas are reached
# through pxr's own Python bindings (editor/src/usd). The library bundles TBB
# 2020, so TBB's inline code is compiled from TBB 2020 headers, and that TBB is
# linked directly: libusd_ms only searches a folder that does not exist.
set(TAVIK_PXR_VERSION 26.8)
set(TAVIK_USD_CORE_LIBDIR "${TAVIK_SITE_PACKAGES}/usd_core.libs")
file(GLOB _tavik_usd_ms "${TAVIK_USD_CORE_LIBDIR}/libusd_ms-*.so")
file(GLOB _tavik_usd_tbb "${TAVIK_USD_CORE_LIBDIR}/libtbb-*.so.2")
list(LENGTH _tavik_usd_ms _n_ms)
list(LENGTH _tavik_usd_tbb _n_tbb)
if(NOT _n_ms EQUAL 1 OR NOT _n_tbb EQUAL 1)
  message(FATAL_ERROR "Dependencies: expected one libusd_ms and one libtbb in ${TAVIK_USD_CORE_LIBDIR} "
    "(found ${_n_ms} and ${_n_tbb}); run scripts/deps/install.sh")
endif()
foreach(_dir "${TAVIK_DEPS_PREFIX}/pxr-dev/include/pxr/sdf" "${TAVIK_DEPS_PREFIX}/tbb2020/include/tbb")
  if(NOT IS_DIRECTORY "${_dir}")
    message(FATAL_ERROR "Dependencies: ${_dir} is missing; run scripts/deps/install.sh")
  endif()
endforeach()
add_library(tavik::usd_tbb SHARED IMPORTED GLOBAL)
set_target_properties(tavik::usd_tbb PROPERTIES
  IMPORTED_LOCATION "${_tavik_usd_tbb}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_DEPS_PREFIX}/tbb2020/include"
  INTERFACE_COMPILE_DEFINITIONS "TBB_SUPPRESS_DEPRECATED_MESSAGES=1")
add_library(tavik::usd SHARED IMPORTED GLOBAL)
# Tf's hash containers are built on libstdc++'s pre-standard <ext/hash_set>,
# whose deprecation #warning GCC prints even from a system header; the
# define is libstdc++'s own switch for that header's users.
#
# pxr's Python bindings leave the C API to the host, so every binary using
# OpenUSD carries libpython, even one whose own code never calls Python
# (--as-needed would drop it, and the bundled TBB with it).
set_target_properties(tavik::usd PROPERTIES
  IMPORTED_LOCATION "${_tavik_usd_ms}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_DEPS_PREFIX}/pxr-dev/include"
  INTERFACE_COMPILE_DEFINITIONS "PXR_PYTHON_SUPPORT_ENABLED;_GLIBCXX_PERMIT_BACKWARD_HASH"
  INTERFACE_LINK_OPTIONS "LINKER:--no-as-needed"
  INTERFACE_LINK_LIBRARIES "tavik::usd_tbb;tavik::python")
# The folder holding usd-core's pxr package.
set(TAVIK_PXR_PYTHON_DIR "${TAVIK_SITE_PACKAGES}")

# --- Vulkan headers 1.4, volk, VMA ---------------------------------------------
add_library(tavik::vulkan_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(tavik::vulkan_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_DEBIAN_ROOT}/include"
  INTERFACE_COMPILE_DEFINITIONS "VK_NO_PROTOTYPES")
if(NOT EXISTS "${TAVIK_DEBIAN_ROOT}/include/volk.c")
  message(FATAL_ERROR "Dependencies: volk source missing in ${TAVIK_DEBIAN_ROOT}/include")
endif()
add_library(tavik_volk STATIC "${TAVIK_DEBIAN_ROOT}/include/volk.c")
target_link_libraries(tavik_volk PUBLIC tavik::vulkan_headers ${CMAKE_DL_LIBS})
# Xlib surface entry points are loaded, but X11 headers stay out of users.
target_compile_definitions(tavik_volk PRIVATE VK_USE_PLATFORM_XLIB_KHR)
add_library(tavik::volk ALIAS tavik_volk)
add_library(tavik::vma INTERFACE IMPORTED GLOBAL)
set_target_properties(tavik::vma PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_DEBIAN_ROOT}/include")
target_link_libraries(tavik::vma INTERFACE tavik::vulkan_headers)

# --- Header-only: nanosvg, BS::thread_pool, glm ---------------------------------
add_library(tavik::nanosvg INTERFACE IMPORTED GLOBAL)
set_target_properties(tavik::nanosvg PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_DEBIAN_ROOT}/include/nanosvg")
add_library(tavik::thread_pool INTERFACE IMPORTED GLOBAL)
set_target_properties(tavik::thread_pool PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_DEBIAN_ROOT}/include")
find_package(glm CONFIG REQUIRED)

# --- Slang: compiler library from slangpy, slangc from slangtorch ---------------
file(GLOB _tavik_slang_lib "${TAVIK_SITE_PACKAGES}/slangpy/libslang-compiler.so.*")
if(NOT _tavik_slang_lib)
  message(FATAL_ERROR "Dependencies: slangpy's libslang-compiler is missing")
endif()
add_library(tavik::slang SHARED IMPORTED GLOBAL)
set_target_properties(tavik::slang PROPERTIES
  IMPORTED_LOCATION "${_tavik_slang_lib}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_SITE_PACKAGES}/slangpy/include")
get_filename_component(TAVIK_SLANG_LIBDIR "${_tavik_slang_lib}" DIRECTORY)
set(TAVIK_SLANGC "${TAVIK_SITE_PACKAGES}/slangtorch/bin/slangc" CACHE FILEPATH "slangc used at build time")

# --- MaterialX ----------------------------------------------------------------
find_package(MaterialX CONFIG REQUIRED PATHS "${TAVIK_DEPS_PREFIX}/materialx" NO_DEFAULT_PATH)
set(TAVIK_MATERIALX_ROOT "${TAVIK_DEPS_PREFIX}/materialx")

# --- Debian's own -------------------------------------------------------------
find_package(glfw3 3.3 CONFIG REQUIRED)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(X11 REQUIRED)
# OpenGL through GLX: the delegate's hosts that draw with OpenGL.
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GTest CONFIG REQUIRED)
# OpenImageIO 2.4 decodes the delegate's texture files. Imported by hand, so
# its package configuration does not go looking for a TBB of its own; the
# library links Debian's oneTBB (libtbb.so.12), which is not OpenUSD's.
find_library(TAVIK_OIIO_LIBRARY OpenImageIO REQUIRED)
find_library(TAVIK_OIIO_UTIL_LIBRARY OpenImageIO_Util REQUIRED)
find_path(TAVIK_OIIO_INCLUDE_DIR OpenImageIO/imageio.h REQUIRED)
add_library(tavik::oiio SHARED IMPORTED GLOBAL)
set_target_properties(tavik::oiio PROPERTIES
  IMPORTED_LOCATION "${TAVIK_OIIO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_OIIO_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${TAVIK_OIIO_UTIL_LIBRARY}")

# OpenSubdiv 3.5 (its Far API, on the CPU) refines subdivision meshes;
# OpenColorIO 2.1 colour-corrects the delegate's colour output.
# Both imported by hand: Debian's OpenSubdiv configuration names static
# libraries the package does not ship, and OpenColorIO's lies outside the
# prefixes searched here.
find_library(TAVIK_OSD_CPU_LIBRARY osdCPU REQUIRED)
find_path(TAVIK_OSD_INCLUDE_DIR opensubdiv/far/topologyRefiner.h REQUIRED)
add_library(tavik::opensubdiv SHARED IMPORTED GLOBAL)
set_target_properties(tavik::opensubdiv PROPERTIES
  IMPORTED_LOCATION "${TAVIK_OSD_CPU_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_OSD_INCLUDE_DIR}")
find_library(TAVIK_OCIO_LIBRARY OpenColorIO REQUIRED)
find_path(TAVIK_OCIO_INCLUDE_DIR OpenColorIO/OpenColorIO.h REQUIRED)
add_library(tavik::opencolorio SHARED IMPORTED GLOBAL)
set_target_properties(tavik::opencolorio PROPERTIES
  IMPORTED_LOCATION "${TAVIK_OCIO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVIK_OCIO_INCLUDE_DIR}")

set(TAVIK_FONT_DIR_SANS "${TAVIK_SITE_PACKAGES}/fontpkg_source_sans_3/files")
set(TAVIK_FONT_DIR_CODE "${TAVIK_SITE_PACKAGES}/fontpkg_source_code_pro/files")

# Every binary finds OpenUSD, Slang, MaterialX and libpython without
# LD_LIBRARY_PATH. The search path must reach libraries loaded by libraries,
# hence an old-style RPATH set explicitly rather than CMake's
# per-link-directory RUNPATH.
set(CMAKE_SKIP_BUILD_RPATH ON)
set(TAVIK_RUNTIME_PATH "${TAVIK_USD_CORE_LIBDIR}:${TAVIK_SLANG_LIBDIR}:${TAVIK_PYTHON_LIBDIR}:${TAVIK_DEPS_PREFIX}/materialx/lib")
add_link_options("LINKER:--disable-new-dtags" "LINKER:-rpath,${TAVIK_RUNTIME_PATH}")
