#pragma once
// vynengine::StagingPool: large, persistently mapped host pages that buffer
// uploads are cut from, kept for reuse up to a bound of idle memory.
//
// Made once by the engine's construction and held by a shared pointer; the
// upload queue (BufferUploads.h) acquires pages on the rendering thread.
// A page handle returns its page to the pool when its last holder lets go,
// on whichever thread that is (a frame's keep-alive list may be released
// after its fence): the release reaches the pool through a weak reference
// and locks the pool's mutex, so handles may outlive the pool safely.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
} // namespace vyncore

namespace vynengine {

struct StagingPoolSettings {
    // Smallest page: thousands of small uploads share one page and one
    // submission. Larger requests get a page of exactly their size.
    std::uint64_t minimumPageBytes = 64ull << 20;
    // Idle pages beyond this are destroyed on return instead of kept: bounds
    // the host memory a burst of uploads leaves behind.
    std::uint64_t idleLimitBytes = 512ull << 20;
};

class StagingPool final : public std::enable_shared_from_this<StagingPool> {
public:
    using Settings = StagingPoolSettings;

    struct Page {
        // Keeps the context alive for a page released after the pool; declared
        // first so that the buffer goes before it.
        std::shared_ptr<vyncore::Context> context;
        std::shared_ptr<vyncore::Buffer> buffer; // mapped once for the page's life
        std::uint8_t* mapping = nullptr;
        std::uint64_t used = 0; // first free byte
        std::uint64_t Size() const;
    };
    using PageHandle = std::shared_ptr<Page>;

    static std::shared_ptr<StagingPool> Create(std::shared_ptr<vyncore::Context> context, Settings settings = {});
    StagingPool(const StagingPool&) = delete;
    StagingPool& operator=(const StagingPool&) = delete;
    ~StagingPool();

    // A page with used = 0 and at least `size` bytes: the first free page
    // that fits (first fit, in return order), else a new page of
    // max(size, minimumPageBytes) named "staging page". Throws
    // std::runtime_error when the page cannot be created or mapped, so no
    // caller ever writes through a missing mapping. Any thread.
    PageHandle Acquire(std::uint64_t size);

    // Pages ever created; never decremented.
    std::uint64_t PagesCreated() const { return _pagesCreated; }
    std::uint64_t FreeBytes() const;
    std::size_t FreePageCount() const;
    const Settings& GetSettings() const { return _settings; }

private:
    StagingPool(std::shared_ptr<vyncore::Context> context, Settings settings);
    static void _Return(const std::weak_ptr<StagingPool>& pool, Page* page);

    Settings _settings;
    // Touched only by the thread that acquires pages.
    std::uint64_t _pagesCreated = 0;
    std::shared_ptr<vyncore::Context> _context;
    mutable std::mutex _mutex;
    // Guarded by _mutex: idle pages in the order they came back, and their sizes.
    std::vector<std::unique_ptr<Page>> _freePages;
    std::uint64_t _freeBytes = 0;
};

} // namespace vynengine
