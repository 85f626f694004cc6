/*
 * Chooses a frame's camera and builds its view and projection matrices. HdTavikSelectFrameCamera
 * resolves the path and inverts the camera's transform. The projection then comes from the
 * buffer's aspect alone or, with a framing, from the camera's window conformed to the display
 * window. The framed path starts from the unframed matrix, keeps its depth terms, replaces the x
 * and y scales and finally moves the image to the display window's place in the buffer.
 */
#include "FrameCamera.h"

#include <glm/matrix.hpp>
#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>

namespace pxr {

namespace {

// Half extents of the camera's window at unit distance (perspective) or in
// scene units (orthographic).
glm::dvec2 WindowOf(HdTavikCameraData const& camera)
{
    if (camera.projection == TfToken("orthographic")) {
        return {std::max(0.001, camera.horizontalAperture / 2.0), std::max(0.001, camera.verticalAperture / 2.0)};
    }
    // The floors keep the window positive and the division finite. A 20 wide aperture at focal
    // length 50 gives a half extent of 0.5 * 20 / 50 = 0.2.
    double const focal = std::max(0.001, static_cast<double>(camera.focalLength));
    return {0.5 * std::max(0.001, static_cast<double>(camera.horizontalAperture)) / focal,
            0.5 * std::max(0.001, static_cast<double>(camera.verticalAperture)) / focal};
}

glm::dvec2 Conformed(glm::dvec2 window, int32_t policy, double targetAspect)
{
    bool const wider = targetAspect > window.x / window.y;
    // The incoming policy number is matched by position, 0 to 4, so the order matters. DontConform
    // and unknown numbers reach the default and leave the window as it is.
    enum { MatchVertically, MatchHorizontally, Fit, Crop, DontConform };
    switch (policy) {
    case MatchVertically:
        return {window.y * targetAspect, window.y};
    case MatchHorizontally:
        return {window.x, window.x / targetAspect};
    case Fit:
        // Fit grows one side and Crop shrinks one. For a 2 x 1 window and target aspect 1, Fit
        // gives 2 x 2 and Crop gives 1 x 1.
        return wider ? glm::dvec2(window.y * targetAspect, window.y) : glm::dvec2(window.x, window.x / targetAspect);
    case Crop:
        return wider ? glm::dvec2(window.x, window.x / targetAspect) : glm::dvec2(window.y * targetAspect, window.y);
    default:
        return window;
    }
}

} // namespace

glm::mat4 HdTavikCameraProjection(HdTavikCameraData const& camera, uint32_t width, uint32_t height)
{
    double const nearIn = camera.clippingRange.x;
    double const farIn = camera.clippingRange.y;
    double const n = std::isfinite(nearIn) && nearIn > 0.0 ? nearIn : 0.1;
    // A far plane that is not finite or not beyond the near one is replaced by at least twice the
    // near distance, so f - n below stays positive.
    double const f = std::isfinite(farIn) && farIn > n ? farIn : std::max(2.0 * n, 1e6);

    glm::mat4 m(0.0f);
    if (camera.projection == TfToken("orthographic")) {
        double const r = std::max(0.001, camera.horizontalAperture / 2.0);
        double const t = std::max(0.001, camera.verticalAperture / 2.0);
        m[0][0] = static_cast<float>(1.0 / r);
        m[1][1] = static_cast<float>(1.0 / t);
        // The camera looks down -z: z = -n gives (f - n) / (f - n) = 1 and z = -f gives 0.
        m[2][2] = static_cast<float>(1.0 / (f - n));
        m[3][2] = static_cast<float>(f / (f - n));
        m[3][3] = 1.0f;
        return m;
    }
    double const tanHalf = 0.5 * std::max(0.001, static_cast<double>(camera.verticalAperture)) /
                           std::max(0.001, static_cast<double>(camera.focalLength));
    // The horizontal scale follows the buffer's shape here, not the horizontal aperture; a zero
    // width or height ends at the 0.001 floor.
    double const aspect = std::max(0.001, height == 0 ? 0.0 : static_cast<double>(width) / height);
    m[0][0] = static_cast<float>(1.0 / (aspect * tanHalf));
    m[1][1] = static_cast<float>(1.0 / tanHalf);
    m[2][2] = static_cast<float>(n / (f - n));
    // Puts -z into w for the perspective division. With n = 1 and f = 3, z = -1 gives (-0.5 + 1.5)
    // / 1 = 1 and z = -3 gives (-1.5 + 1.5) / 3 = 0.
    m[2][3] = -1.0f;
    m[3][2] = static_cast<float>(f * n / (f - n));
    return m;
}

glm::mat4 HdTavikFramedProjection(HdTavikCameraData const& camera, HdTavikFraming const& framing, uint32_t width,
                                  uint32_t height)
{
    glm::mat4 m = HdTavikCameraProjection(camera, width, height);
    GfVec2f const displaySize = framing.displayWindow.GetSize();
    // Written as negated comparisons so that NaN also falls back to the unframed projection.
    if (width == 0 || height == 0 || !(displaySize[0] > 0.0f) || !(displaySize[1] > 0.0f) ||
        !(framing.pixelAspectRatio > 0.0f)) {
        return m;
    }
    double const aspect = static_cast<double>(displaySize[0]) * framing.pixelAspectRatio / displaySize[1];
    glm::dvec2 const window = Conformed(WindowOf(camera), framing.windowPolicy, aspect);
    m[0][0] = static_cast<float>(1.0 / window.x);
    m[1][1] = static_cast<float>(1.0 / window.y);
    // The display window's normalised extent, placed in the AOV (y down in
    // pixels, up in clip space).
    GfVec2f const displayMin = framing.displayWindow.GetMin();
    double const sx = displaySize[0] / static_cast<double>(width);
    double const sy = displaySize[1] / static_cast<double>(height);
    // Centre of the display window in clip space. A window 100 wide at x = 0 in a 200 wide AOV has
    // scale 0.5 and offset -0.5, covering -1 to 0, the left half.
    double const tx = (displaySize[0] + 2.0 * displayMin[0]) / width - 1.0;
    double const ty = 1.0 - (displaySize[1] + 2.0 * displayMin[1]) / height;
    for (int column = 0; column < 4; ++column) {
        // The offset is multiplied by the w row so that it survives the perspective division; for
        // orthographic cameras w is 1 and it is a plain shift.
        m[column][0] = static_cast<float>(sx * m[column][0] + tx * m[column][3]);
        m[column][1] = static_cast<float>(sy * m[column][1] + ty * m[column][3]);
    }
    return m;
}

HdTavikFrameCamera HdTavikSelectFrameCamera(HdTavikSceneSnapshot const& snapshot, SdfPath const& requested,
                                            uint32_t width, uint32_t height, HdTavikFraming const* framing)
{
    SdfPath path = requested;
    if (snapshot.renderSettings) {
        path = snapshot.renderSettings->cameraPath;
    }
    auto it = snapshot.cameras.find(path);
    if (it == snapshot.cameras.end()) {
        it = snapshot.cameras.find(snapshot.activeCamera);
    }
    HdTavikFrameCamera out;
    if (it == snapshot.cameras.end()) {
        return out;
    }
    HdTavikCameraData const& camera = it->second;
    // The transform takes camera space to the world, with the position in its last column, so the
    // view is its inverse.
    out.view = glm::inverse(camera.transform);
    out.cameraPath = it->first.GetString();
    out.position = glm::vec3(camera.transform[3]);
    out.projection = framing ? HdTavikFramedProjection(camera, *framing, width, height)
                             : HdTavikCameraProjection(camera, width, height);
    return out;
}

} // namespace pxr
