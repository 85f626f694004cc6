#pragma once
// Where the plug-in's installed data, inspection dumps and shader caches
// live. The only place that reads the related environment variables. The
// material conversion asks for the MaterialX library root and the dump
// folder; the engine adapter for all of them when it creates the engine.
// Every call reads the environment again and creates nothing; any thread.

#include "PxrNamespace.h"

#include <filesystem>

HDTAVIK_NAMESPACE_OPEN_SCOPE

// "resources" beside the binary that holds this code (the plug-in library).
// Throws std::runtime_error "Cannot locate TAVIK resources".
std::filesystem::path HdTavikResourceDirectory();

// HdTavikResourceDirectory() / "materialx".
std::filesystem::path HdTavikMaterialLibraryRoot();

// Whether HD_TAVIK_DUMP_SHADERS asks for dumps: set, not empty and not "0".
bool HdTavikDumpShadersEnabled();

// The dump folder: the value of HD_TAVIK_DUMP_SHADERS when it contains a
// path separator; otherwise "hdtavik-shaders" in the user's runtime folder
// ($XDG_RUNTIME_DIR, when absolute) or else in the user's cache folder, never
// a shared temporary folder. Empty when neither is known. Dump writers create
// missing folders private to the user.
std::filesystem::path HdTavikDumpDirectory();

// The dump folder to hand to the engine: HdTavikDumpDirectory() while
// dumping is enabled, else empty (no dumps).
std::filesystem::path HdTavikEngineDumpDirectory();

// The shader caches' folder, or empty when disk caching is off:
// HD_TAVIK_SHADER_CACHE when set (empty or "0" switch the caches off), else
// the user's cache folder of vyncore::userCacheDirectory().
std::filesystem::path HdTavikCacheDirectory();

HDTAVIK_NAMESPACE_CLOSE_SCOPE
