#pragma once

#include <pxr/tf/staticData.h>
#include <pxr/tf/token.h>

namespace tavik::usd::geom {

// The UsdGeom tokens the editor reads and writes (UsdGeomTokens), built
// natively from OpenUSD's strings: `geom::Tokens->faceVarying`.
struct TokensType {
    // Purposes and visibility.
    const pxr::TfToken default_{"default"}, render{"render"}, proxy{"proxy"}, guide{"guide"};
    const pxr::TfToken inherited{"inherited"}, invisible{"invisible"}, visible{"visible"};
    const pxr::TfToken visibility{"visibility"}; // the attribute
    // Primvar interpolations.
    const pxr::TfToken constant{"constant"}, uniform{"uniform"}, varying{"varying"}, vertex{"vertex"},
        faceVarying{"faceVarying"};
    // Mesh and curve topology.
    const pxr::TfToken none{"none"}, catmullClark{"catmullClark"}, loop{"loop"}, bilinear{"bilinear"};
    const pxr::TfToken rightHanded{"rightHanded"}, leftHanded{"leftHanded"};
    const pxr::TfToken linear{"linear"}, cubic{"cubic"}, bezier{"bezier"}, bspline{"bspline"},
        catmullRom{"catmullRom"}, nonperiodic{"nonperiodic"}, periodic{"periodic"}, pinned{"pinned"};
    // Cameras.
    const pxr::TfToken perspective{"perspective"}, orthographic{"orthographic"};
    // Subsets.
    const pxr::TfToken face{"face"}, point{"point"}, edge{"edge"}, segment{"segment"}, tetrahedron{"tetrahedron"};
    const pxr::TfToken partition{"partition"}, nonOverlapping{"nonOverlapping"}, unrestricted{"unrestricted"};
    // Axes.
    const pxr::TfToken x{"X"}, y{"Y"}, z{"Z"};
};

inline pxr::TfStaticData<TokensType> Tokens;

} // namespace tavik::usd::geom
