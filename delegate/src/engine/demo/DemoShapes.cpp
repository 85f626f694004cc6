/*
 * Generates simple meshes as indexed triangles with a normal and a texture coordinate for every
 * point. The plane, sphere and torus each supply a function from (u, v) to position and normal,
 * which a shared grid builder samples and joins into triangles. The box is assembled face by face
 * instead, because its edges need separate normals.
 */
#include "DemoShapes.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <functional>

namespace vynengine::demo {

namespace {

constexpr float kPi = 3.14159265358979f;

// A (rings + 1) x (segments + 1) grid of points from `point`(u, v) with u
// and v in [0, 1], two counter-clockwise triangles per cell.
std::shared_ptr<SceneGeometry> MakeGrid(int rings, int segments,
                                        const std::function<void(float, float, glm::vec3&, glm::vec3&)>& point)
{
    auto g = std::make_shared<SceneGeometry>();
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s <= segments; ++s) {
            // Both counts must be at least 1, or this divides by zero. On closed shapes u = 0 and
            // u = 1 give coinciding points, kept apart so that texture coordinates run to 1 at the
            // seam.
            const float u = float(s) / float(segments), v = float(r) / float(rings);
            glm::vec3 position, normal;
            point(u, v, position, normal);
            g->positions.push_back(position);
            g->normals.push_back(normal);
            g->texcoords.emplace_back(u, 1.0f - v);
        }
    }
    const uint32_t row = uint32_t(segments + 1);
    for (uint32_t r = 0; r < uint32_t(rings); ++r) {
        for (uint32_t s = 0; s < uint32_t(segments); ++s) {
            // With one ring and one segment, row is 2, a = 0 and b = 2, giving triangles (0, 2, 1)
            // and (1, 2, 3). They face outward only if the direction of growing v crossed with
            // that of growing u points along the normal, which `point` must ensure.
            const uint32_t a = r * row + s, b = a + row;
            g->triangles.insert(g->triangles.end(), {a, b, a + 1, a + 1, b, b + 1});
            // The whole grid counts as a single face, number 0.
            g->triangleFaces.insert(g->triangleFaces.end(), {0, 0});
        }
    }
    return g;
}

} // namespace

// `h` is half the side, so 25 makes a 50 x 50 square.
std::shared_ptr<SceneGeometry> MakePlane(float h)
{
    return MakeGrid(1, 1, [h](float u, float v, glm::vec3& p, glm::vec3& n) {
        p = glm::vec3((2.0f * u - 1.0f) * h, 0.0f, (2.0f * v - 1.0f) * h);
        n = glm::vec3(0.0f, 1.0f, 0.0f);
    });
}

std::shared_ptr<SceneGeometry> MakeBox(float h)
{
    auto g = std::make_shared<SceneGeometry>();
    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        const glm::vec3 n = normals[f];
        // u x v = n, so the corners run counter-clockwise seen from outside.
        const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(0, 0, n.y) : glm::vec3(-n.z, 0, n.x);
        // For n = +X, u is +Z and v is -Y. The top and bottom faces take their own u above, since
        // the general formula would give a zero vector there.
        const glm::vec3 v = glm::cross(n, u);
        // Read before the corners are appended, so it is the face's first point: 0, 4, up to 20.
        const uint32_t base = uint32_t(g->positions.size());
        const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const glm::vec2& c : corners) {
            g->positions.push_back(h * (n + c.x * u + c.y * v));
            g->normals.push_back(n);
            g->texcoords.push_back(c * 0.5f + 0.5f);
        }
        g->triangles.insert(g->triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        g->triangleFaces.insert(g->triangleFaces.end(), {f, f});
    }
    return g;
}

std::shared_ptr<SceneGeometry> MakeSphere(float radius, int rings, int segments)
{
    return MakeGrid(rings, segments, [radius](float u, float v, glm::vec3& p, glm::vec3& n) {
        // v runs from the +Y pole to the -Y pole. Each pole row collapses to one point, leaving
        // zero-area triangles there. The minus on Z in the normal keeps the winding outward.
        const float theta = kPi * v, phi = 2.0f * kPi * u;
        n = glm::vec3(std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi));
        p = radius * n;
    });
}

std::shared_ptr<SceneGeometry> MakeTorus(float major, float minor, int rings, int segments)
{
    return MakeGrid(rings, segments, [major, minor](float u, float v, glm::vec3& p, glm::vec3& n) {
        const float phi = 2.0f * kPi * u, theta = -2.0f * kPi * v; // outward winding
        const glm::vec3 radial(std::cos(phi), 0.0f, -std::sin(phi));
        n = std::cos(theta) * radial + std::sin(theta) * glm::vec3(0.0f, 1.0f, 0.0f);
        // The tube's centre lies `major` from the axis. With 0.55 and 0.18, v = 0 is the outer rim
        // at 0.73 and v = 0.5 the inner one at 0.37.
        p = major * radial + minor * n;
    });
}

} // namespace vynengine::demo
