/*
 * Routes each report through one process-wide atomic function pointer, falling back to standard
 * error.
 */
#include "Reports.h"

#include <atomic>
#include <iostream>

namespace vyncore {

namespace {

std::atomic<ReportSink> g_sink{nullptr};

} // namespace

void setReportSink(ReportSink sink) { g_sink.store(sink); }

void report(const std::string& text)
{
    // A single load, so the null test and the call use the same pointer.
    if (const ReportSink sink = g_sink.load()) {
        sink(text.c_str());
    } else {
        std::cerr << text << std::endl;
    }
}

} // namespace vyncore
