#pragma once
// The core's error convention, shared by every file of vyncore.
//
// Report and continue: VYN_REPORT_IF_FAILED(call) evaluates the call and, when
// it does not return VK_SUCCESS, reports one line (Reports.h):
//   Error calling function <call as written> at <source file>:<line>. Result is <n>
// and execution goes on with whatever the call left in its out-parameters.
// Throw: throwIfFailed(result, name) throws std::runtime_error
//   "<name> failed with VkResult <n>" for any result but VK_SUCCESS.
// Any thread may use both.

#include <volk.h>

namespace vyncore {

// Writes the report line when `result` is not VK_SUCCESS; returns `result`
// so that callers that look at it can. Use it through VYN_REPORT_IF_FAILED.
VkResult reportIfFailed(VkResult result, const char* callText, const char* file, int line);

// Does nothing for VK_SUCCESS; any other result (negative or positive) throws
// std::runtime_error. Prints nothing.
void throwIfFailed(VkResult result, const char* name);

} // namespace vyncore

// The call text must be the expression exactly as written at the call site,
// which only the preprocessor can give; hence a macro rather than a function.
// It is an expression of type VkResult.
#define VYN_REPORT_IF_FAILED(call) ::vyncore::reportIfFailed((call), #call, __FILE__, __LINE__)
