/*
 * Installs a plain function as the engine's report sink, passing each text to TF_WARN.
 */
#include "EngineReports.h"

#include <vynengine/Reports.h>

#include <pxr/tf/diagnostic.h>

HDTAVIK_NAMESPACE_OPEN_SCOPE

namespace {

// The fixed format keeps percent signs in a report from being read as directives.
void WarnThroughTf(const char* text) { TF_WARN("%s", text); }

} // namespace

void HdTavikRouteEngineReportsToTf() { vynengine::SetReportSink(&WarnThroughTf); }

HDTAVIK_NAMESPACE_CLOSE_SCOPE
