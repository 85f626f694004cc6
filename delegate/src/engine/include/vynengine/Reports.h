#pragma once
// Where the engine's problem reports go (one line each, without a newline):
// standard error unless the host sets a sink, once, before its first
// renderer. Reports come from any thread.

namespace vynengine {

using ReportSink = void (*)(const char* text);

// nullptr restores standard error.
void SetReportSink(ReportSink sink);

} // namespace vynengine
