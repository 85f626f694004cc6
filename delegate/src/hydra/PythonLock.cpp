/*
 * Ties an OpenUSD object that releases the Python lock to the lifetime of the scope.
 */
#include "PythonLock.h"

#include <pxr/tf/pyLock.h>

namespace pxr {

struct HdTavikPythonUnlockScope::_Impl {
    TfPyEnsureGILUnlockedObj unlocked;
};

HdTavikPythonUnlockScope::HdTavikPythonUnlockScope()
    : _impl(std::make_unique<_Impl>())
{
}

// Defaulted here, where _Impl is complete, because unique_ptr needs the full type to delete it.
HdTavikPythonUnlockScope::~HdTavikPythonUnlockScope() = default;

} // namespace pxr
