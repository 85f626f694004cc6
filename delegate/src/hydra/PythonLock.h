#pragma once
// Releases the calling thread's Python interpreter lock for the lifetime of
// the object, when that thread holds it, and takes it back on destruction;
// does nothing on a thread without the lock. The sync queue wraps its
// parallel batch in one, so deferred syncs never wait for Python.
//
// The one file of the delegate that sees OpenUSD's Python support
// (PythonLock.cpp); everything else stays free of Python headers.

#include <pxr/tf/pxr.h>

#include <memory>

namespace pxr {

class HdTavikPythonUnlockScope final {
public:
    HdTavikPythonUnlockScope();
    ~HdTavikPythonUnlockScope();
    HdTavikPythonUnlockScope(HdTavikPythonUnlockScope const&) = delete;
    HdTavikPythonUnlockScope& operator=(HdTavikPythonUnlockScope const&) = delete;

private:
    struct _Impl;
    std::unique_ptr<_Impl> _impl;
};

} // namespace pxr
