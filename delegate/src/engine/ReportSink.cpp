/*
 * Passes the engine's public report sink on to vyncore.
 */
#include "vynengine/Reports.h"

#include "Reports.h"

namespace vynengine {

void SetReportSink(ReportSink sink) { vyncore::setReportSink(sink); }

} // namespace vynengine
