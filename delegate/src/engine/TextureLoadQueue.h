#pragma once
// vynengine::RunTextureLoadQueue: decodes a counted set of textures on
// worker threads within a budget of working bytes and hands each decoded
// image to a finish step on the calling thread as soon as it is ready, so
// decoding overlaps uploading.
//
// Called by texture prefetch (TextureResidency::Prefetch) during
// Renderer::Sync; general enough for any "decode anywhere, finish here" job.

#include "vynengine/Scene.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vynengine {

// A further texture served by the same decoded image.
struct TextureLoadAlias {
    std::string key;
    SceneTextureBinding binding;
};

// One texture to decode; its position in the job vector is its queue index.
struct TextureLoadJob {
    std::string key;             // residency key (TextureCacheKey)
    SceneTextureBinding binding;
    int32_t slot = 0;
    uint64_t cost = 0;           // estimated working bytes
    std::vector<TextureLoadAlias> aliases;
};

struct TextureLoadQueueResult {
    uint64_t peakWorkingBytes = 0;
    double decodeWallMs = 0.0; // start to the end of the last decode
};

// At most this many decode threads, whatever the provider allows: more
// mostly contend for the disk and the upload thread.
inline constexpr uint64_t kMaxTextureDecodeThreads = 8;

// Runs decode(i) for every i in [0, count) and finish(i, image) for each
// result on the calling thread, returning once all are finished.
// workers = 0: serial, decode and finish alternate in index order.
// Otherwise min(workers, count) threads decode; a job is admitted, strictly
// in index order, only while the in-flight cost stays within budgetBytes (a
// job larger than the budget runs alone), and its bytes are released once
// finished, so the budget bounds images waiting for upload too. Results are
// finished in completion order.
// cost must return the same value for an index every time and is called
// under the queue's lock; decode may run concurrently for different indices.
// The first exception of decode, cost or finish stops the workers, joins
// them and propagates; results not yet finished are discarded.
TextureLoadQueueResult RunTextureLoadQueue(uint64_t count, uint64_t workers, uint64_t budgetBytes,
                                           const std::function<uint64_t(uint64_t)>& cost,
                                           const std::function<DecodedImage(uint64_t)>& decode,
                                           const std::function<void(uint64_t, DecodedImage&&)>& finish);

} // namespace vynengine
