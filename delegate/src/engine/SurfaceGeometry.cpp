#include "SurfaceGeometry.h"

#include <glm/geometric.hpp>
#include <glm/packing.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace vynengine {

namespace {

constexpr uint32_t kNoVertex = std::numeric_limits<uint32_t>::max();

// One corner of a triangle before welding.
struct Corner {
    glm::vec3 normal;
    glm::vec4 tangent;
    glm::vec2 texcoord;
    bool generate; // tangent comes from the texcoords
    // Read only when the preparation packs extras.
    glm::vec2 texcoord1{0.0f};
    glm::vec4 color{1.0f};
};

struct Vertex {
    Corner record;
    uint32_t point;
};

bool SameBits(const float* a, const float* b, size_t count)
{
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

bool Matches(const Corner& vertex, const Corner& corner, bool extras)
{
    if (vertex.generate != corner.generate || !SameBits(&vertex.normal.x, &corner.normal.x, 3) ||
        !SameBits(&vertex.texcoord.x, &corner.texcoord.x, 2))
        return false;
    if (extras && (!SameBits(&vertex.texcoord1.x, &corner.texcoord1.x, 2) || !SameBits(&vertex.color.x, &corner.color.x, 4)))
        return false;
    if (corner.generate)
        return (vertex.tangent.w < 0.0f) == (corner.tangent.w < 0.0f);
    return SameBits(&vertex.tangent.x, &corner.tangent.x, 4);
}

// A unit normal for tangent generation; a zero normal (malformed input)
// stands in as +Z so that the tangent stays finite.
inline glm::vec3 UnitNormal(const glm::vec3& normal)
{
    const float length = glm::length(normal);
    return length > 0.0f ? normal / length : glm::vec3(0.0f, 0.0f, 1.0f);
}

// UnitNormal of the last normal asked for: neighbouring corners and
// vertices mostly share their normal, and the square root and divisions
// are a good part of the preparation.
class UnitNormalCache {
public:
    const glm::vec3& Of(const glm::vec3& normal)
    {
        if (!_valid || !SameBits(&_normal.x, &normal.x, 3)) {
            _normal = normal;
            _unit = UnitNormal(normal);
            _valid = true;
        }
        return _unit;
    }

private:
    glm::vec3 _normal{0.0f};
    glm::vec3 _unit{0.0f};
    bool _valid = false;
};

// Removes the normal's part of t and normalises; a degenerate result falls
// back to an axis perpendicular to the normal.
inline glm::vec3 OrthogonalTangent(const glm::vec3& t, const glm::vec3& n)
{
    const glm::vec3 projected = t - n * glm::dot(n, t);
    const float length = glm::length(projected);
    if (length >= 1e-6f)
        return projected / length;
    const glm::vec3 axis = std::fabs(n.z) < 0.9f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    return glm::normalize(glm::cross(axis, n));
}

inline glm::vec2 Octahedral(const glm::vec3& v)
{
    const float s = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
    if (!(s > 0.0f))
        return {0.0f, 0.0f};
    glm::vec2 e(v.x / s, v.y / s);
    if (v.z / s < 0.0f) {
        const float sx = e.x < 0.0f ? -1.0f : 1.0f;
        const float sy = e.y < 0.0f ? -1.0f : 1.0f;
        e = glm::vec2((1.0f - std::fabs(e.y)) * sx, (1.0f - std::fabs(e.x)) * sy);
    }
    return glm::clamp(e, glm::vec2(-1.0f), glm::vec2(1.0f));
}

// lroundf (halves away from zero) without the library call: the fraction
// x - trunc(x) is exact for |x| < 2^23; anything else, NaN included, goes to
// lroundf itself so that the packed words stay the same for every input.
inline long RoundHalfAway(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return std::lroundf(x);
    const long whole = static_cast<long>(x);
    const float fraction = x - static_cast<float>(whole);
    return whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

std::atomic<bool> warnedMalformedMesh{false};

// Working memory of one preparation, kept per worker thread between meshes:
// a sync of many meshes then neither allocates nor faults in fresh pages
// for each of them. Memory of a large mesh is not kept: a few MiB per
// worker thread at most, and a large mesh amortises its own allocation.
struct PrepareScratch {
    static constexpr size_t kKeptVertices = size_t(1) << 16;

    std::vector<uint32_t> chainHead; // welding: newest vertex of each point
    std::vector<uint32_t> chainNext; // welding: older vertex of the same point
    std::vector<Vertex> vertices;    // welding: the vertices so far
    std::vector<uint32_t> vertexOfPoint; // direct path: vertex of each used point
    std::vector<Corner> records;         // direct path: record of each vertex
    std::vector<uint8_t> tangentStarted; // direct path: a generated tangent was summed

    void End()
    {
        if (vertices.capacity() > kKeptVertices || chainHead.capacity() > kKeptVertices ||
            vertexOfPoint.capacity() > kKeptVertices || records.capacity() > kKeptVertices) {
            *this = PrepareScratch{};
        }
    }
};

thread_local PrepareScratch prepareScratch;

// Where one preparation reads its attributes.
struct Sources {
    const SceneGeometry& g;
    const std::vector<glm::vec2>* cornerTexcoords = nullptr; // the named per-corner set
    const std::vector<glm::vec2>* pointTexcoords = nullptr;  // per-point "st"
    bool tangents = true;
    bool extras = false;
    const std::vector<glm::vec2>* cornerTexcoords1 = nullptr;
    const std::vector<glm::vec2>* pointTexcoords1 = nullptr;
    const std::vector<glm::vec4>* colors = nullptr; // one value, or per corner
};

Sources ResolveSources(const SceneGeometry& g, const std::string& texcoordName, const PrepareOptions& options)
{
    Sources sources{g};
    sources.tangents = options.tangents;
    if (auto it = g.primvars.find(texcoordName); it != g.primvars.end())
        sources.cornerTexcoords = &it->second;
    else if (texcoordName == "st")
        sources.pointTexcoords = &g.texcoords;
    sources.extras = options.extras;
    if (!options.extras)
        return sources;
    if (auto it = g.primvars.find(options.secondTexcoord); it != g.primvars.end())
        sources.cornerTexcoords1 = &it->second;
    else if (options.secondTexcoord == "st")
        sources.pointTexcoords1 = &g.texcoords;
    if (auto it = g.colors.find(options.color); it != g.colors.end() && !it->second.empty())
        sources.colors = &it->second;
    return sources;
}

// Whether some extra differs between the corners of one point.
bool ExtrasVaryPerCorner(const Sources& s)
{
    return s.extras && (s.cornerTexcoords1 || (s.colors && s.colors->size() > 1));
}

void ReadExtras(const Sources& s, uint32_t c, uint32_t p, Corner& r)
{
    if (s.cornerTexcoords1)
        r.texcoord1 = c < s.cornerTexcoords1->size() ? (*s.cornerTexcoords1)[c] : glm::vec2(0.0f);
    else if (s.pointTexcoords1)
        r.texcoord1 = p < s.pointTexcoords1->size() ? (*s.pointTexcoords1)[p] : glm::vec2(0.0f);
    else
        r.texcoord1 = r.texcoord;
    r.color = glm::vec4(1.0f);
    if (s.colors && s.colors->size() == 1)
        r.color = s.colors->front();
    else if (s.colors && c < s.colors->size())
        r.color = (*s.colors)[c];
}

// Position in `triangles` of the i-th corner asked for.
inline uint32_t CornerAt(const uint32_t* corners, size_t i)
{
    return corners ? corners[i] : static_cast<uint32_t>(i);
}

// The record of corner c at point p: per-corner values replace per-point ones.
Corner ReadCorner(const Sources& s, uint32_t c, uint32_t p)
{
    const SceneGeometry& g = s.g;
    Corner r;
    r.normal = p < g.normals.size() ? g.normals[p] : glm::vec3(0.0f, 0.0f, 1.0f);
    if (c < g.cornerNormals.size())
        r.normal = g.cornerNormals[c];
    r.texcoord = glm::vec2(0.0f);
    if (s.cornerTexcoords && c < s.cornerTexcoords->size())
        r.texcoord = (*s.cornerTexcoords)[c];
    else if (s.pointTexcoords && p < s.pointTexcoords->size())
        r.texcoord = (*s.pointTexcoords)[p];
    r.tangent = glm::vec4(0.0f);
    r.generate = false;
    if (s.tangents) {
        if (p < g.tangents.size())
            r.tangent = g.tangents[p];
        if (c < g.cornerTangents.size())
            r.tangent = g.cornerTangents[c];
        // |xyz| <= 1e-6, compared squared to spare a square root per corner.
        const glm::vec3 xyz(r.tangent);
        r.generate = glm::dot(xyz, xyz) <= 1e-12f || std::fabs(r.tangent.w) <= 0.0f;
    }
    if (s.extras)
        ReadExtras(s, c, p, r);
    return r;
}

// Generated tangents of the triangle's corners that need one, from the
// texture-space directions of its edges.
void GenerateTangents(Corner (&record)[3], const glm::vec3& q0, const glm::vec3& q1, const glm::vec3& q2,
                      UnitNormalCache& unitNormals)
{
    if (!record[0].generate && !record[1].generate && !record[2].generate)
        return;
    const glm::vec2 &t0 = record[0].texcoord, &t1 = record[1].texcoord, &t2 = record[2].texcoord;
    const float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
    const glm::vec3 e1 = q1 - q0, e2 = q2 - q0;
    const float det = du1 * dv2 - du2 * dv1;
    glm::vec3 tangentDir(0.0f), bitangent(0.0f);
    if (std::fabs(det) > 1e-10f) {
        tangentDir = (dv2 * e1 - dv1 * e2) / det;
        bitangent = (du1 * e2 - du2 * e1) / det;
    }
    // Corners of one triangle usually share their normal: the result
    // depends only on it, so it is computed once per distinct normal.
    const Corner* done = nullptr;
    for (Corner& r : record) {
        if (!r.generate)
            continue;
        if (done && SameBits(&done->normal.x, &r.normal.x, 3)) {
            r.tangent = done->tangent;
            continue;
        }
        const glm::vec3& n = unitNormals.Of(r.normal);
        const glm::vec3 tangent = OrthogonalTangent(tangentDir, n);
        const float w = glm::dot(glm::cross(n, tangent), bitangent) < 0.0f ? -1.0f : 1.0f;
        r.tangent = glm::vec4(tangent, w);
        done = &r;
    }
}

// Adds a corner's generated tangent to its vertex's sum; the handedness
// stays that of the vertex's first corner.
inline void AddTangent(glm::vec4& sum, const glm::vec4& tangent)
{
    sum = glm::vec4(glm::vec3(sum) + glm::vec3(tangent), sum.w);
}

PackedAttribute PackVertex(const Corner& r, bool tangents, UnitNormalCache& unitNormals)
{
    uint32_t tangentWord = 0;
    if (tangents) {
        glm::vec3 tangent(r.tangent);
        if (r.generate)
            tangent = OrthogonalTangent(tangent, unitNormals.Of(r.normal));
        tangentWord = PackTangent(tangent, r.tangent.w);
    }
    return {PackNormal(r.normal), tangentWord, r.texcoord.x, r.texcoord.y};
}

PackedExtra PackExtra(const Corner& r)
{
    return {r.texcoord1.x, r.texcoord1.y, glm::packHalf2x16(glm::vec2(r.color.r, r.color.g)),
            glm::packHalf2x16(glm::vec2(r.color.b, r.color.a))};
}

// Sizes the vertex streams; extras only when asked for.
void ResizeVertices(const Sources& s, size_t vertexCount, SurfaceGeometry& out)
{
    out.positions.resize(vertexCount);
    out.attributes.resize(vertexCount);
    if (s.extras)
        out.extras.resize(vertexCount);
}

// Packs one vertex per point of `points` from the point's own attributes;
// extras only into a non-null output.
void PackPoints(const Sources& s, const uint32_t* points, size_t count, glm::vec3* positions,
                PackedAttribute* attributes, PackedExtra* extras)
{
    UnitNormalCache unitNormals;
    for (size_t v = 0; v < count; ++v) {
        const uint32_t p = points[v];
        const Corner record = ReadCorner(s, kNoVertex, p);
        if (positions)
            positions[v] = s.g.positions[p];
        if (attributes)
            attributes[v] = PackVertex(record, s.tangents, unitNormals);
        if (extras)
            extras[v] = PackExtra(record);
    }
}

// Bounds of the vertex positions, grown in vertex order.
struct Bounds {
    glm::vec3 lower{1e30f};
    glm::vec3 upper{-1e30f};
    void Add(const glm::vec3& position)
    {
        lower = glm::min(lower, position);
        upper = glm::max(upper, position);
    }
};

// The direct path's packing when tangents are generated: sums every
// corner's tangent into its vertex in corner order, as welding does. False
// when a point's corners disagree in handedness.
bool PackWithGeneratedTangents(const Sources& s, size_t triangleCount, PrepareScratch& scratch, SurfaceGeometry& out,
                               UnitNormalCache& unitNormals)
{
    const SceneGeometry& g = s.g;
    const size_t vertexCount = out.pointMap.size();
    std::vector<Corner>& records = scratch.records;
    records.resize(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
        records[v] = ReadCorner(s, kNoVertex, out.pointMap[v]);
    std::vector<uint8_t>& started = scratch.tangentStarted;
    started.assign(vertexCount, 0);
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t* v = &out.indices[t * 3];
        Corner triangle[3] = {records[v[0]], records[v[1]], records[v[2]]};
        GenerateTangents(triangle, g.positions[out.pointMap[v[0]]], g.positions[out.pointMap[v[1]]],
                         g.positions[out.pointMap[v[2]]], unitNormals);
        for (int k = 0; k < 3; ++k) {
            if (!triangle[k].generate)
                continue;
            glm::vec4& sum = records[v[k]].tangent;
            if (!started[v[k]]) {
                sum = triangle[k].tangent;
                started[v[k]] = 1;
            } else if ((sum.w < 0.0f) != (triangle[k].tangent.w < 0.0f)) {
                return false;
            } else {
                AddTangent(sum, triangle[k].tangent);
            }
        }
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        out.positions[v] = g.positions[out.pointMap[v]];
        out.attributes[v] = PackVertex(records[v], s.tangents, unitNormals);
        if (s.extras)
            out.extras[v] = PackExtra(records[v]);
    }
    return true;
}

// The direct path: every attribute is per point, so all corners of a point
// weld into one vertex. Vertices are numbered by first use, as welding
// numbers them. False (with `out` left to be overwritten) when a corner or
// point is out of range, a subset would have to split, or a point's
// generated tangents disagree in handedness: welding handles those.
bool PrepareDirect(const Sources& s, const uint32_t* corners, size_t triangleCount, const GeometryLimits& limits,
                   bool packOnWrite, SurfaceGeometry& out, Bounds& bounds)
{
    const SceneGeometry& g = s.g;
    const size_t cornerCount = triangleCount * 3;
    if (s.cornerTexcoords || !g.cornerNormals.empty() || (s.tangents && !g.cornerTangents.empty()) ||
        ExtrasVaryPerCorner(s) ||
        g.positions.size() + 3 > (s.extras ? limits.extrasVertices : limits.vertices) ||
        cornerCount + 3 > limits.indices)
        return false;

    PrepareScratch& scratch = prepareScratch;
    // A whole mesh packed on write keeps the point map's inverse instead of
    // its indices: a point's worth of memory rather than a corner's.
    const bool indicesOnWrite = packOnWrite && !corners;
    std::vector<uint32_t>& vertexOfPoint = indicesOnWrite ? out.vertexOfPoint : scratch.vertexOfPoint;
    vertexOfPoint.assign(g.positions.size(), kNoVertex);
    if (!indicesOnWrite)
        out.indices.resize(cornerCount);
    out.pointMap.clear();
    out.pointMap.reserve(std::min(g.positions.size(), cornerCount));
    for (size_t i = 0; i < cornerCount; ++i) {
        const uint32_t c = CornerAt(corners, i);
        if (c >= g.triangles.size())
            return false;
        const uint32_t p = g.triangles[c];
        if (p >= g.positions.size())
            return false;
        uint32_t& v = vertexOfPoint[p];
        if (v == kNoVertex) {
            v = static_cast<uint32_t>(out.pointMap.size());
            out.pointMap.push_back(p);
            bounds.Add(g.positions[p]);
        }
        if (!indicesOnWrite)
            out.indices[i] = v;
    }

    const size_t vertexCount = out.pointMap.size();
    UnitNormalCache unitNormals;
    bool generate = false;
    for (size_t v = 0; v < vertexCount && s.tangents && !generate; ++v)
        generate = ReadCorner(s, kNoVertex, out.pointMap[v]).generate;
    if (!generate) {
        // Nothing to sum: every vertex is packed straight from its point,
        // here or wherever it is written.
        out.packOnWrite = packOnWrite;
        if (!packOnWrite) {
            ResizeVertices(s, vertexCount, out);
            PackPoints(s, out.pointMap.data(), vertexCount, out.positions.data(), out.attributes.data(),
                       s.extras ? out.extras.data() : nullptr);
        }
    } else {
        if (indicesOnWrite) {
            // Generated tangents are summed over the triangles' vertices.
            out.indices.resize(cornerCount);
            for (size_t i = 0; i < cornerCount; ++i)
                out.indices[i] = vertexOfPoint[g.triangles[i]];
            out.vertexOfPoint.clear();
        }
        ResizeVertices(s, vertexCount, out);
        if (!PackWithGeneratedTangents(s, triangleCount, scratch, out, unitNormals))
            return false;
    }
    if (cornerCount > 0)
        out.subsets.push_back({0, static_cast<uint32_t>(cornerCount), 0, static_cast<uint32_t>(vertexCount)});
    out.direct = true;
    return true;
}

// The vertex of a corner: an earlier vertex of its point (within the
// subset) with the same record, which then sums a generated tangent, else a
// new one.
uint32_t WeldCorner(PrepareScratch& scratch, const Corner& r, uint32_t point, uint32_t subsetFirstVertex,
                    const Sources& s, Bounds& bounds)
{
    std::vector<Vertex>& vertices = scratch.vertices;
    // Newest first; vertices of earlier subsets are never shared.
    for (uint32_t v = scratch.chainHead[point]; v != kNoVertex && v >= subsetFirstVertex; v = scratch.chainNext[v]) {
        if (Matches(vertices[v].record, r, s.extras)) {
            if (r.generate)
                AddTangent(vertices[v].record.tangent, r.tangent);
            return v;
        }
    }
    const auto added = static_cast<uint32_t>(vertices.size());
    vertices.push_back({r, point});
    scratch.chainNext.push_back(scratch.chainHead[point]);
    scratch.chainHead[point] = added;
    bounds.Add(s.g.positions[point]);
    return added;
}

// The general path: corners weld into one vertex per distinct record of a
// point; subsets split where a batch's limits would be passed.
void PrepareWelded(const Sources& s, const uint32_t* corners, size_t triangleCount, const GeometryLimits& limits,
                   SurfaceGeometry& out, Bounds& bounds)
{
    const SceneGeometry& g = s.g;
    PrepareScratch& scratch = prepareScratch;
    std::vector<Vertex>& vertices = scratch.vertices;
    scratch.chainHead.assign(g.positions.size(), kNoVertex);
    scratch.chainNext.clear();
    vertices.clear();
    scratch.chainNext.reserve(triangleCount * 3 / 2);
    vertices.reserve(triangleCount * 3 / 2);
    UnitNormalCache unitNormals;
    out.indices.reserve(triangleCount * 3);
    const uint64_t vertexLimit = s.extras ? limits.extrasVertices : limits.vertices;
    uint32_t subsetFirstIndex = 0, subsetFirstVertex = 0;

    auto closeSubset = [&] {
        const auto indexCount = static_cast<uint32_t>(out.indices.size()) - subsetFirstIndex;
        if (indexCount > 0)
            out.subsets.push_back({subsetFirstIndex, indexCount, subsetFirstVertex,
                                   static_cast<uint32_t>(vertices.size()) - subsetFirstVertex});
        subsetFirstIndex = static_cast<uint32_t>(out.indices.size());
        subsetFirstVertex = static_cast<uint32_t>(vertices.size());
    };

    for (size_t t = 0; t < triangleCount; ++t) {
        uint32_t cornerIndex[3];
        uint32_t point[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            cornerIndex[k] = CornerAt(corners, t * 3 + k);
            valid = valid && cornerIndex[k] < g.triangles.size();
            point[k] = valid ? g.triangles[cornerIndex[k]] : 0;
            valid = valid && point[k] < g.positions.size();
        }
        if (!valid) {
            ++out.skippedTriangles;
            continue;
        }

        Corner record[3];
        for (int k = 0; k < 3; ++k)
            record[k] = ReadCorner(s, cornerIndex[k], point[k]);
        GenerateTangents(record, g.positions[point[0]], g.positions[point[1]], g.positions[point[2]], unitNormals);

        if (vertexLimit < vertices.size() - subsetFirstVertex + 3 ||
            limits.indices < out.indices.size() - subsetFirstIndex + 3)
            closeSubset();

        for (int k = 0; k < 3; ++k)
            out.indices.push_back(WeldCorner(scratch, record[k], point[k], subsetFirstVertex, s, bounds));
    }
    closeSubset();

    const size_t vertexCount = vertices.size();
    ResizeVertices(s, vertexCount, out);
    out.pointMap.resize(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        const Vertex& vertex = vertices[v];
        out.positions[v] = g.positions[vertex.point];
        out.attributes[v] = PackVertex(vertex.record, s.tangents, unitNormals);
        if (s.extras)
            out.extras[v] = PackExtra(vertex.record);
        out.pointMap[v] = vertex.point;
    }
}

} // namespace

uint64_t VertexCount(const SurfaceGeometry& geometry)
{
    return geometry.packOnWrite ? geometry.pointMap.size() : geometry.positions.size();
}

bool HasExtras(const SurfaceGeometry& geometry)
{
    return geometry.packOnWrite ? geometry.packing.extras && !geometry.pointMap.empty() : !geometry.extras.empty();
}

void WriteVertices(const SurfaceGeometry& geometry, uint64_t first, uint64_t count, glm::vec3* positions,
                   PackedAttribute* attributes, PackedExtra* extras)
{
    if (count == 0)
        return;
    const bool hasExtras = HasExtras(geometry);
    if (extras && !hasExtras)
        std::memset(static_cast<void*>(extras), 0, count * sizeof(PackedExtra));
    if (geometry.packOnWrite) {
        const Sources sources = ResolveSources(*geometry.source, geometry.packingTexcoord, geometry.packing);
        PackPoints(sources, geometry.pointMap.data() + first, count, positions, attributes,
                   hasExtras ? extras : nullptr);
        return;
    }
    if (positions)
        std::memcpy(static_cast<void*>(positions), geometry.positions.data() + first, count * sizeof(glm::vec3));
    if (attributes)
        std::memcpy(static_cast<void*>(attributes), geometry.attributes.data() + first,
                    count * sizeof(PackedAttribute));
    if (extras && hasExtras)
        std::memcpy(static_cast<void*>(extras), geometry.extras.data() + first, count * sizeof(PackedExtra));
}

uint64_t IndexCount(const SurfaceGeometry& geometry)
{
    if (geometry.vertexOfPoint.empty())
        return geometry.indices.size();
    // Subsets cover every index.
    if (geometry.subsets.empty())
        return 0;
    return uint64_t(geometry.subsets.back().firstIndex) + geometry.subsets.back().indexCount;
}

void WriteIndices(const SurfaceGeometry& geometry, uint64_t first, uint64_t count, uint32_t rebase, uint32_t* out)
{
    if (geometry.vertexOfPoint.empty()) {
        const uint32_t* from = geometry.indices.data() + first;
        for (uint64_t k = 0; k < count; ++k)
            out[k] = from[k] + rebase;
        return;
    }
    const uint32_t* points = geometry.source->triangles.data() + first;
    const uint32_t* vertexOfPoint = geometry.vertexOfPoint.data();
    for (uint64_t k = 0; k < count; ++k)
        out[k] = vertexOfPoint[points[k]] + rebase;
}

bool SameIndices(const SurfaceGeometry& a, const SurfaceGeometry& b)
{
    if (a.vertexOfPoint.empty() && b.vertexOfPoint.empty())
        return a.indices == b.indices;
    const uint64_t count = IndexCount(a);
    if (count != IndexCount(b))
        return false;
    constexpr uint64_t kBlock = 4096;
    uint32_t x[kBlock], y[kBlock];
    for (uint64_t first = 0; first < count; first += kBlock) {
        const uint64_t n = std::min(kBlock, count - first);
        WriteIndices(a, first, n, 0, x);
        WriteIndices(b, first, n, 0, y);
        if (std::memcmp(x, y, n * sizeof(uint32_t)) != 0)
            return false;
    }
    return true;
}

uint32_t PackNormal(const glm::vec3& normal)
{
    const glm::vec2 e = Octahedral(normal);
    const auto x = static_cast<int16_t>(RoundHalfAway(e.x * 32767.0f));
    const auto y = static_cast<int16_t>(RoundHalfAway(e.y * 32767.0f));
    return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
}

uint32_t PackTangent(const glm::vec3& tangent, float handedness)
{
    const glm::vec2 e = Octahedral(tangent);
    const auto x = static_cast<uint32_t>(RoundHalfAway(e.x * 16383.0f) + 16383);
    const auto y = static_cast<uint32_t>(RoundHalfAway(e.y * 16383.0f) + 16383);
    return (x & 0x7FFFu) | ((y & 0x7FFFu) << 15) | (handedness < 0.0f ? 1u << 30 : 0u);
}

GeometryLimits GeometryLimitsFrom(const DeviceLimits& limits)
{
    const uint64_t range = limits.maxStorageBufferRange;
    const uint64_t alignment = std::max<uint64_t>(limits.minStorageBufferOffsetAlignment, 16);
    GeometryLimits result;
    result.vertices = range > alignment ? std::min<uint64_t>((range - alignment) / 28, 4294967295ull) : 0;
    result.extrasVertices = range > alignment ? std::min<uint64_t>((range - alignment) / 44, 4294967295ull) : 0;
    result.indices = range / 4;
    return result;
}

std::shared_ptr<SurfaceGeometry> PrepareSurfaceGeometry(const std::shared_ptr<const SceneGeometry>& geometry,
                                                        const std::string& texcoordName, const uint32_t* corners,
                                                        size_t count, const GeometryLimits& limits,
                                                        const PrepareOptions& options)
{
    auto result = std::make_shared<SurfaceGeometry>();
    result->source = geometry;
    const size_t triangleCount = count / 3;
    if (!geometry || triangleCount == 0)
        return result;

    const Sources sources = ResolveSources(*geometry, texcoordName, options);
    Bounds bounds;
    if (!options.direct ||
        !PrepareDirect(sources, corners, triangleCount, limits, options.packOnWrite, *result, bounds)) {
        *result = SurfaceGeometry{};
        result->source = geometry;
        bounds = Bounds{};
        PrepareWelded(sources, corners, triangleCount, limits, *result, bounds);
    }
    prepareScratch.End();
    if (result->packOnWrite) {
        result->packing = options;
        result->packingTexcoord = texcoordName;
    }
    if (VertexCount(*result) > 0) {
        result->center = (bounds.lower + bounds.upper) * 0.5f;
        result->extent = (bounds.upper - bounds.lower) * 0.5f;
    }
    if (result->skippedTriangles > 0 && !warnedMalformedMesh.exchange(true))
        std::cerr << "Tavik: mesh geometry has " << result->skippedTriangles
                  << " triangles with corners or points out of range; they are skipped\n";
    return result;
}

} // namespace vynengine
