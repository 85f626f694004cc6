/*
 * Refines face-varying values without refining the mesh. The constructor asks Far for the corner
 * weights of a lone face once per distinct face size and records, per authored face, where its
 * corners and refined values start. Refine then picks the one overload whose array type matches,
 * and _Refine blends each face's corners with the weights of its size. Because the start offsets
 * are fixed beforehand, faces write to disjoint ranges of the output and can be spread over
 * threads without locks.
 */
#include "FaceVaryingIslands.h"

#include "MeshRefinerOptions.h"

#include <pxr/gf/vec2d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec4f.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <thread>

namespace pxr {

namespace {

namespace Far = OpenSubdiv::Far;

// One corner's weight, as Far's interpolation wants it.
struct Weight {
    float value = 0.0f;
    // Far clears each destination before accumulating into it, so this has to reset the sum to
    // zero; the unused pointer is part of the interface Far expects.
    void Clear(void* = nullptr) { value = 0.0f; }
    void AddWithWeight(Weight const& source, float weight) { value += source.value * weight; }
};

// A lone face of `size` corners with one face-varying value per corner,
// refined to `level`: for each face vertex of the last level, in face
// order, the weight of each corner.
std::vector<float> LoneFaceWeights(int size, HdTavikSubdivScheme scheme, int level)
{
    std::vector<int> corners(static_cast<size_t>(size));
    // One list 0, 1, 2... serves as both vertex indices and value indices, so corner k of the face
    // owns vertex k and value k.
    std::iota(corners.begin(), corners.end(), 0);
    Far::TopologyDescriptor::FVarChannel channel;
    channel.numValues = size;
    channel.valueIndices = corners.data();
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = size;
    descriptor.numFaces = 1;
    descriptor.numVertsPerFace = &size;
    descriptor.vertIndicesPerFace = corners.data();
    descriptor.numFVarChannels = 1;
    descriptor.fvarChannels = &channel;
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(HdTavikSdcScheme(scheme), HdTavikSdcOptions())));
    // With no refiner the table stays empty, and faces of this size then add no refined values.
    if (!refiner) {
        return {};
    }
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    Far::PrimvarRefiner const primvarRefiner(*refiner);
    Far::TopologyLevel const& last = refiner->GetLevel(level);
    size_t const refined = size_t(last.GetNumFaceVertices());
    std::vector<float> weights(refined * size_t(size));
    // Interpolation is linear, so setting one corner to 1 and the others to 0 makes every refined
    // value equal to that corner's weight. One pass per corner fills one column of the table.
    for (int corner = 0; corner < size; ++corner) {
        std::vector<Weight> current(static_cast<size_t>(size));
        current[size_t(corner)].value = 1.0f;
        for (int l = 1; l <= level; ++l) {
            std::vector<Weight> next(static_cast<size_t>(refiner->GetLevel(l).GetNumFVarValues(0)));
            Weight const* src = current.data();
            Weight* dst = next.data();
            // Reads the values of level l - 1 and writes those of level l, so levels must run
            // upwards; the swap then makes this result the next source.
            primvarRefiner.InterpolateFaceVarying(l, src, dst, 0);
            current.swap(next);
        }
        size_t vertex = 0;
        for (int face = 0; face < last.GetNumFaces(); ++face) {
            // Refined faces inside the lone face share values, so they are expanded here to one
            // row per face vertex. For a quad, vertex 5 and corner 2 land in slot 5 * 4 + 2 = 22.
            for (int value : last.GetFaceFVarValues(face, 0)) {
                weights[vertex++ * size_t(size) + size_t(corner)] = current[size_t(value)].value;
            }
        }
    }
    return weights;
}

// Runs `work(first, end)` over [0, count) in chunks on up to eight threads.
template <class F>
void ForChunks(size_t count, F const& work)
{
    // hardware_concurrency may return 0 when unknown; the lower clamp turns that into one thread.
    size_t const threads = count < 4096 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (threads == 1) {
        work(size_t(0), count);
        return;
    }
    std::vector<std::thread> pool;
    // Rounded up so that no tail is left over: 4100 items on 8 threads give chunks of 513, the
    // last holding 509. The calling thread takes the first chunk itself.
    size_t const chunk = (count + threads - 1) / threads;
    for (size_t first = chunk; first < count; first += chunk) {
        // `first` is captured by value because the loop changes it; `work` can be a reference
        // since all threads are joined before returning.
        pool.emplace_back([&work, first, chunk, count] { work(first, std::min(first + chunk, count)); });
    }
    work(size_t(0), std::min(chunk, count));
    for (std::thread& thread : pool) {
        thread.join();
    }
}

template <class T>
std::optional<VtValue> RefineAs(HdTavikFaceVaryingIslands const& islands, VtValue const& value,
                                VtArray<T> (HdTavikFaceVaryingIslands::*refine)(VtArray<T> const&) const)
{
    if (!value.IsHolding<VtArray<T>>()) {
        return std::nullopt;
    }
    VtArray<T> refined = (islands.*refine)(value.UncheckedGet<VtArray<T>>());
    // No optional means the type differs and another may be tried; an empty VtValue means the type
    // matched but nothing could be refined, which ends the search.
    return refined.empty() ? VtValue() : VtValue(std::move(refined));
}

} // namespace

HdTavikFaceVaryingIslands::HdTavikFaceVaryingIslands(VtIntArray const& faceVertexCounts, HdTavikSubdivScheme scheme,
                                                     int level)
{
    _firstCorner.reserve(faceVertexCounts.size());
    _firstRefined.reserve(faceVertexCounts.size());
    for (int size : faceVertexCounts) {
        auto found = _weights.find(size);
        if (found == _weights.end()) {
            found = _weights.emplace(size, LoneFaceWeights(size, scheme, level)).first;
        }
        // Both totals are stored before this face is added, so they are its start offsets. Counts
        // {4, 3} give first corners {0, 4} and a corner total of 7.
        _firstCorner.push_back(_cornerCount);
        _firstRefined.push_back(_refinedCount);
        _cornerCount += size_t(size);
        _refinedCount += found->second.size() / size_t(size);
    }
}

template <class T>
VtArray<T> HdTavikFaceVaryingIslands::_Refine(VtArray<T> const& values) const
{
    if (values.size() != _cornerCount || _refinedCount == 0) {
        return {};
    }
    VtArray<T> out(_refinedCount);
    T const* in = values.cdata();
    // The non-const data() may detach the array's storage, so it is called once here and the
    // threads share the raw pointer.
    T* refined = out.data();
    ForChunks(_firstCorner.size(), [&](size_t first, size_t end) {
        for (size_t face = first; face < end; ++face) {
            // A face's size is the distance to the next face's first corner; the last face
            // measures against the total instead.
            size_t const size = (face + 1 < _firstCorner.size() ? _firstCorner[face + 1] : _cornerCount) -
                                _firstCorner[face];
            // at() only reads the map, which lets several threads look up sizes at once.
            std::vector<float> const& weights = _weights.at(int(size));
            T const* corners = in + _firstCorner[face];
            T* target = refined + _firstRefined[face];
            for (size_t vertex = 0; vertex * size < weights.size(); ++vertex) {
                // Starting from corner 0's product avoids needing a zero of type T, as
                // default-constructed Gf vectors are uninitialised.
                T sum = corners[0] * weights[vertex * size];
                for (size_t k = 1; k < size; ++k) {
                    sum += corners[k] * weights[vertex * size + k];
                }
                target[vertex] = sum;
            }
        }
    });
    return out;
}

VtValue HdTavikFaceVaryingIslands::Refine(VtValue const& values) const
{
    // All eight attempts are evaluated before the loop starts, but a value holds one type, so at
    // most one does more than a type check.
    for (std::optional<VtValue> refined :
         {RefineAs<float>(*this, values, &HdTavikFaceVaryingIslands::_Refine<float>),
          RefineAs<double>(*this, values, &HdTavikFaceVaryingIslands::_Refine<double>),
          RefineAs<GfVec2f>(*this, values, &HdTavikFaceVaryingIslands::_Refine<GfVec2f>),
          RefineAs<GfVec2d>(*this, values, &HdTavikFaceVaryingIslands::_Refine<GfVec2d>),
          RefineAs<GfVec3f>(*this, values, &HdTavikFaceVaryingIslands::_Refine<GfVec3f>),
          RefineAs<GfVec3d>(*this, values, &HdTavikFaceVaryingIslands::_Refine<GfVec3d>),
          RefineAs<GfVec4f>(*this, values, &HdTavikFaceVaryingIslands::_Refine<GfVec4f>),
          RefineAs<GfVec4d>(*this, values, &HdTavikFaceVaryingIslands::_Refine<GfVec4d>)}) {
        if (refined) {
            return *refined;
        }
    }
    return VtValue();
}

} // namespace pxr
