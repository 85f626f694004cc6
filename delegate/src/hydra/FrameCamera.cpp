#include "FrameCamera.h"

#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>

namespace pxr {

glm::mat4 HdTavikCameraProjection(HdTavikCameraData const& camera, uint32_t width, uint32_t height)
{
    double const nearIn = camera.clippingRange.x;
    double const farIn = camera.clippingRange.y;
    double const n = std::isfinite(nearIn) && nearIn > 0.0 ? nearIn : 0.1;
    double const f = std::isfinite(farIn) && farIn > n ? farIn : std::max(2.0 * n, 1e6);

    glm::mat4 m(0.0f);
    if (camera.projection == TfToken("orthographic")) {
        double const r = std::max(0.001, camera.horizontalAperture / 2.0);
        double const t = std::max(0.001, camera.verticalAperture / 2.0);
        m[0][0] = static_cast<float>(1.0 / r);
        m[1][1] = static_cast<float>(1.0 / t);
        m[2][2] = static_cast<float>(1.0 / (f - n));
        m[3][2] = static_cast<float>(f / (f - n));
        m[3][3] = 1.0f;
        return m;
    }
    double const tanHalf = 0.5 * std::max(0.001, static_cast<double>(camera.verticalAperture)) /
                           std::max(0.001, static_cast<double>(camera.focalLength));
    double const aspect = std::max(0.001, height == 0 ? 0.0 : static_cast<double>(width) / height);
    m[0][0] = static_cast<float>(1.0 / (aspect * tanHalf));
    m[1][1] = static_cast<float>(1.0 / tanHalf);
    m[2][2] = static_cast<float>(n / (f - n));
    m[2][3] = -1.0f;
    m[3][2] = static_cast<float>(f * n / (f - n));
    return m;
}

HdTavikFrameCamera HdTavikSelectFrameCamera(HdTavikSceneSnapshot const& snapshot, SdfPath const& requested,
                                            uint32_t width, uint32_t height)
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
    out.view = glm::inverse(camera.transform);
    out.cameraPath = it->first.GetString();
    out.position = glm::vec3(camera.transform[3]);
    out.projection = HdTavikCameraProjection(camera, width, height);
    return out;
}

} // namespace pxr
