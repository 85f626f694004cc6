#pragma once
// Where the core's and the engine's problem reports go: one line each, without
// a newline. Standard error by default; a host with diagnostics of its own
// (the Hydra layer: OpenUSD's) sets its sink once, before the first renderer,
// so that the reports reach its users. Any thread may report.

#include <string>

namespace vyncore {

using ReportSink = void (*)(const char* text);

// nullptr restores standard error.
void setReportSink(ReportSink sink);
void report(const std::string& text);

} // namespace vyncore
