#pragma once
// The few COM helpers that slang.h does not ship: an owning reference to a
// Slang object and the text of a blob. Used by the Slang front end, shader
// reflection and the Context's engine-shader sessions.

#include <slang.h>

#include <string>
#include <utility>

namespace vyncore {

// Holds one reference to a Slang COM object; copying adds a reference,
// destruction and reset release it.
template <typename T>
class SlangRef {
public:
    SlangRef() = default;
    SlangRef(const SlangRef& other) : _object(other._object)
    {
        if (_object) {
            _object->addRef();
        }
    }
    SlangRef(SlangRef&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    SlangRef& operator=(SlangRef other) noexcept
    {
        std::swap(_object, other._object);
        return *this;
    }
    ~SlangRef() { reset(); }

    void reset()
    {
        if (_object) {
            std::exchange(_object, nullptr)->release();
        }
    }
    // Out-parameter for calls that hand out a new reference; releases the old one.
    T** writeRef()
    {
        reset();
        return &_object;
    }
    T* get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    explicit operator bool() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};

// The bytes of a diagnostics blob as text; empty for no blob.
inline std::string blobText(slang::IBlob* blob)
{
    if (!blob || blob->getBufferSize() == 0) {
        return {};
    }
    std::string text(static_cast<const char*>(blob->getBufferPointer()), blob->getBufferSize());
    // Slang's text blobs may carry their C terminator inside the size.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

} // namespace vyncore
