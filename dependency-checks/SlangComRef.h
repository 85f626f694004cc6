#pragma once

#include <slang.h>

#include <string>

namespace tavik::checks {

// slang.h declares the COM interfaces but ships no smart pointer; this one
// releases what the API hands out.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { if (_ptr) _ptr->release(); }
    T** writeRef() { return &_ptr; }
    T* operator->() const { return _ptr; }
    T* get() const { return _ptr; }
    explicit operator bool() const { return _ptr != nullptr; }
private:
    T* _ptr = nullptr;
};

inline std::string BlobText(slang::IBlob* blob)
{
    return blob ? std::string(static_cast<const char*>(blob->getBufferPointer()), blob->getBufferSize()) : std::string();
}

} // namespace tavik::checks
