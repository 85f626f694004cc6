/*
 * Recycles mapped staging buffers through shared handles whose deleter hands the page back.
 * Acquire takes an idle page or builds one, and _Return either files the page among the idle ones
 * or lets it die. The mutex guards the idle list together with its byte total, which must change
 * as a pair.
 */
#include "StagingPool.h"

#include "Buffer.h"
#include "Context.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vynengine {

std::uint64_t StagingPool::Page::Size() const
{
    return buffer ? buffer->size() : 0;
}

std::shared_ptr<StagingPool> StagingPool::Create(std::shared_ptr<vyncore::Context> context, Settings settings)
{
    // The constructor is private, which rules out make_shared; shared ownership is required
    // because Acquire calls weak_from_this.
    return std::shared_ptr<StagingPool>(new StagingPool(std::move(context), settings));
}

StagingPool::StagingPool(std::shared_ptr<vyncore::Context> context, Settings settings)
    : _settings(settings), _context(std::move(context))
{
}

StagingPool::~StagingPool() = default;

std::uint64_t StagingPool::FreeBytes() const
{
    std::lock_guard lock(_mutex);
    return _freeBytes;
}

std::size_t StagingPool::FreePageCount() const
{
    std::lock_guard lock(_mutex);
    return _freePages.size();
}

StagingPool::PageHandle StagingPool::Acquire(std::uint64_t size)
{
    std::unique_ptr<Page> page;
    {
        std::lock_guard lock(_mutex);
        auto it = std::find_if(_freePages.begin(), _freePages.end(),
                               [size](const std::unique_ptr<Page>& p) { return p->Size() >= size; });
        if (it != _freePages.end()) {
            // Subtracted before the move, which leaves the list entry null.
            _freeBytes -= (*it)->Size();
            page = std::move(*it);
            _freePages.erase(it);
        }
    }
    if (!page) {
        // Created outside the lock: releases on other threads need not wait.
        const std::uint64_t bytes = std::max(size, _settings.minimumPageBytes);
        page = std::make_unique<Page>();
        page->context = _context;
        page->buffer = _context->createStagingBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "staging page");
        if (!page->buffer || page->buffer->buffer() == VK_NULL_HANDLE)
            throw std::runtime_error("Tavik: staging page of " + std::to_string(bytes) + " bytes could not be created");
        page->mapping = static_cast<std::uint8_t*>(page->buffer->map());
        if (!page->mapping)
            throw std::runtime_error("Tavik: staging page of " + std::to_string(bytes) + " bytes could not be mapped");
        ++_pagesCreated;
    }
    // A recycled page still carries its previous fill level; its old bytes are not cleared.
    page->used = 0;
    std::weak_ptr<StagingPool> pool = weak_from_this();
    return PageHandle(page.release(), [pool](Page* p) { _Return(pool, p); });
}

void StagingPool::_Return(const std::weak_ptr<StagingPool>& weakPool, Page* raw)
{
    // Ownership is taken first so that the early return frees the page too. Being declared before
    // the lock, it is also destroyed after it.
    std::unique_ptr<Page> page(raw);
    std::shared_ptr<StagingPool> pool = weakPool.lock();
    if (!pool)
        return;
    std::lock_guard lock(pool->_mutex);
    // With a 512 MiB limit and 448 MiB idle, a 64 MiB page is kept and the next one is destroyed.
    if (pool->_freeBytes + page->Size() <= pool->_settings.idleLimitBytes) {
        pool->_freeBytes += page->Size();
        pool->_freePages.push_back(std::move(page));
    }
    // Otherwise the page is destroyed on return, after the lock is released.
}

} // namespace vynengine
