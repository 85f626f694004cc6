#pragma once
// Out of memory on demand: while a FailingAllocation lives, the first
// operator new of exactly `bytes` bytes on the constructing thread throws
// std::bad_alloc. The test binary that links FailingAllocation.cpp replaces
// the global operator new (by malloc) for the whole process; other sizes and
// other threads allocate as usual.

#include <cstddef>

namespace hdtavik_test {

class FailingAllocation final {
public:
    explicit FailingAllocation(std::size_t bytes);
    ~FailingAllocation();
    FailingAllocation(FailingAllocation const&) = delete;
    FailingAllocation& operator=(FailingAllocation const&) = delete;

    // Whether the allocation was asked for (and refused).
    bool Refused() const;
};

} // namespace hdtavik_test
