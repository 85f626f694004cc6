#pragma once

#include <cstddef>
#include <string>

namespace tavik::usd::sdr {

// MaterialX's standard node definitions as Sdr shader definitions: the
// `.mtlx` file-format plug-in installs them as one layer of `def Shader`
// prims ("mtlxNodeDefinitions.usda" in its resources), and this call tells
// Sdr about each prim once (identifier = the nodedef name, function = the
// MaterialX node name, source type "mtlx"); Sdr parses a definition on its
// first lookup. Ports MaterialX types matrix33 are stored as float[] and
// read back as matrix3d by ShaderProperty.
//
// The prims are taken from the index written beside the layer
// ("mtlxNodeDefinitions.index"), so registering does not parse the layer.
//
// Call once right after the interpreter has started, on the main thread.
// Registers once per process: a later call registers nothing and returns
// the first call's count. Throws Error when the plug-in or its layer cannot
// be found or read (a failed call may be retried).
std::size_t RegisterMaterialXDefinitions();

// The same from a given layer (tests, tools); once per process as above,
// whichever form runs first.
std::size_t RegisterMaterialXDefinitions(const std::string& layerPath);

// Where RegisterMaterialXDefinitions() looks: the layer beside the plug-in.
std::string FindMaterialXDefinitionsLayer();

} // namespace tavik::usd::sdr
