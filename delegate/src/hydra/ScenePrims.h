#pragma once
// The light-weight prim objects: camera, instancer, basis curves, material,
// geometry subset, light and render settings. Each rebuilds its whole
// record from the prim's current record (Entry.h) at once on the renderer's
// thread when it is created and on every change notice, upserts it into the
// session and keeps the returned generation; its destructor removes the
// record with that generation and never throws. Made by the scene input's
// factory (SceneInput.h).

#include "SceneRecords.h"
#include "ScenePrim.h"

#include <pxr/tf/token.h>

namespace pxr {

class HdTavikCamera final : public HdTavikPrimBase {
public:
    HdTavikCamera(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path, HdTavikSceneInput const* input,
                  HdTavikSession* session);
    ~HdTavikCamera() override;
    // Ignores what changed and re-reads the whole camera.
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input);
};

class HdTavikInstancer final : public HdTavikPrimBase {
public:
    HdTavikInstancer(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                     HdTavikSceneInput const* input, HdTavikSession* session);
    ~HdTavikInstancer() override;
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input);
};

// Keeps the record it stored last: a change of transform, visibility or
// purpose reuses the curve geometry.
class HdTavikBasisCurves final : public HdTavikPrimBase {
public:
    HdTavikBasisCurves(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                       HdTavikSceneInput const* input, HdTavikSession* session);
    ~HdTavikBasisCurves() override;
    // Rebuilds the geometry when the curve topology or a primvar changed.
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input, bool rebuildGeometry);
    HdTavikCurveData _cachedData;
};

// Converts the network into a material record (MaterialConversion.h);
// a network without a surface still stores the record, with a warning.
class HdTavikMaterial final : public HdTavikPrimBase {
public:
    HdTavikMaterial(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                    HdTavikSceneInput const* input, HdTavikSession* session);
    ~HdTavikMaterial() override;
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input);
};

class HdTavikGeomSubset final : public HdTavikPrimBase {
public:
    HdTavikGeomSubset(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                      HdTavikSceneInput const* input, HdTavikSession* session);
    ~HdTavikGeomSubset() override;
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input);
};

// One of the five drawn light types; the type is fixed for the object's life.
class HdTavikLight final : public HdTavikPrimBase {
public:
    HdTavikLight(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path, TfToken const& type,
                 HdTavikSceneInput const* input, HdTavikSession* session);
    ~HdTavikLight() override;
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input);
    TfToken _type;
};

class HdTavikRenderSettings final : public HdTavikPrimBase {
public:
    HdTavikRenderSettings(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path,
                          HdTavikSceneInput const* input, HdTavikSession* session);
    ~HdTavikRenderSettings() override;
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

private:
    void _Sync(HdTavikSceneInput const* input);
};

} // namespace pxr
