#pragma once
// Texture files for the engine, read with OpenImageIO through the image-file
// module (ImageFileModule.h, loaded by the first decode or estimate): PNG,
// JPEG, EXR, HDR, TIFF and whatever else it reads. The engine calls the provider's decode on
// its texture workers, several at once; a UDIM set arrives tile by tile (the
// engine expands "<UDIM>" into the files that exist).
//
// Asset paths are resolved with the resolver context that was current on
// the renderer's thread when the provider was made; resolver contexts are
// bound per thread, so each decode binds its own copy.

#include <vynengine/Scene.h>

#include <pxr/ar/resolverContext.h>

#include <cstdint>
#include <string>

namespace pxr {

// One image as the engine uploads it; never throws. A file that cannot be
// read posts "HdTavik cannot read texture %s; using fallback" and gives one
// pixel of the binding's fallback (normal maps, role 3: a flat normal).
vynengine::DecodedImage HdTavikDecodeTexture(vynengine::SceneTextureBinding const& binding, int role,
                                             ArResolverContext const& context);

// Working bytes the engine should plan for decoding `file`; 4096 when the
// file cannot be opened.
uint64_t HdTavikEstimateTextureBytes(std::string const& file, ArResolverContext const& context);

// A provider bound to the resolver context current on the calling thread.
vynengine::ImageProvider HdTavikMakeImageProvider();

} // namespace pxr
