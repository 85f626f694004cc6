// OpenUSD's installed headers do not record that its libraries were built
// with Python support, so this file says so itself before it includes the
// lock; no other OpenUSD header is included here, so no other class layout
// depends on the switch.
#define PXR_PYTHON_SUPPORT_ENABLED 1
#include <pxr/tf/pyLock.h>

#include "PythonLock.h"

namespace pxr {

struct HdTavikPythonUnlockScope::_Impl {
    TfPyEnsureGILUnlockedObj unlocked;
};

HdTavikPythonUnlockScope::HdTavikPythonUnlockScope()
    : _impl(std::make_unique<_Impl>())
{
}

HdTavikPythonUnlockScope::~HdTavikPythonUnlockScope() = default;

} // namespace pxr
