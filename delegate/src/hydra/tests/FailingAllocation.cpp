/*
 * Replaces the global operator new and delete with malloc and free, and lets a thread-local size
 * make one matching request throw. The constructor arms that size; the hit disarms it and records
 * the refusal.
 */
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals: operator new runs before any dynamic initialisation.
thread_local std::size_t tArmedBytes = 0;
thread_local bool tRefused = false;

} // namespace

namespace hdtavik_test {

FailingAllocation::FailingAllocation(std::size_t bytes)
{
    tArmedBytes = bytes;
    tRefused = false;
}

FailingAllocation::~FailingAllocation()
{
    tArmedBytes = 0;
}

bool FailingAllocation::Refused() const
{
    return tRefused;
}

} // namespace hdtavik_test

void* operator new(std::size_t bytes)
{
    if (tArmedBytes != 0 && bytes == tArmedBytes) {
        tArmedBytes = 0;
        tRefused = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
