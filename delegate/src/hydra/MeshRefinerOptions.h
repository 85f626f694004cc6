#pragma once
// The subdivision rules every refiner of the delegate uses: USD's fallbacks
// (boundaries interpolate edges and corners, face-varying data stays linear
// at corners plus one) under the mesh's scheme.

#include "MeshRefiner.h"

#include <opensubdiv/sdc/options.h>
#include <opensubdiv/sdc/types.h>

namespace pxr {

inline OpenSubdiv::Sdc::SchemeType HdTavikSdcScheme(HdTavikSubdivScheme scheme)
{
    switch (scheme) {
    case HdTavikSubdivScheme::Loop:
        return OpenSubdiv::Sdc::SCHEME_LOOP;
    case HdTavikSubdivScheme::Bilinear:
        return OpenSubdiv::Sdc::SCHEME_BILINEAR;
    default:
        return OpenSubdiv::Sdc::SCHEME_CATMARK;
    }
}

inline OpenSubdiv::Sdc::Options HdTavikSdcOptions()
{
    OpenSubdiv::Sdc::Options options;
    options.SetVtxBoundaryInterpolation(OpenSubdiv::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    options.SetFVarLinearInterpolation(OpenSubdiv::Sdc::Options::FVAR_LINEAR_CORNERS_PLUS1);
    return options;
}

} // namespace pxr
