#pragma once
// The catch-everything guard of the entry's functions: nothing may leave the
// plug-in through the C table, not even an exception that is no
// std::exception. A caught exception becomes the OpenUSD error
// "HdTavik <what> failed: <text>" and the function's failure value.

#include <pxr/tf/diagnostic.h>

#include <exception>
#include <utility>

namespace pxr {

template <typename Result, typename Work>
Result HdTavikGuarded(char const* what, Result failure, Work&& work) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (std::exception const& error) {
        TF_RUNTIME_ERROR("HdTavik %s failed: %s", what, error.what());
    } catch (...) {
        TF_RUNTIME_ERROR("HdTavik %s failed: unknown exception", what);
    }
    return failure;
}

} // namespace pxr
