/*
 * Recognises the version request and runs the editor inside a guard that turns an escaping
 * exception into a logged message and exit code 1.
 */
#include "app/ProgramEntry.h"

#include "logging/Logger.h"
#include "services/Identity.h"
#include "usd/DiagnosticsToLog.h"

#include <exception>
#include <iostream>
#include <string>

namespace tavik::app {
namespace {

// Built once during static initialisation, so the view returned by VersionLine stays valid while
// the program runs.
const std::string kVersionLine = std::string(kEditorName) + " " + kEditorVersion;

int ReportFatalError(const std::string& text)
{
    logging::Logger::Log(text, logging::LogLevel::Error);
    std::cerr << text << '\n';
    return 1;
}

} // namespace

bool IsVersionRequest(const std::vector<std::string_view>& arguments)
{
    return arguments.size() == 1 && arguments[0] == "--version";
}

std::string_view VersionLine()
{
    return kVersionLine;
}

int RunGuarded(const std::function<int()>& runEditor)
{
    try {
        logging::Logger::Log("===== " + kVersionLine + " startup =====", logging::LogLevel::Info);
        // Needs a name to live until the return; on an exception it is destroyed before a handler
        // below runs.
        usd::DiagnosticsToLog const diagnostics;
        return runEditor();
    } catch (const std::exception& error) {
        return ReportFatalError(std::string(kEditorName) + " failed: " + error.what());
    } catch (...) {
        return ReportFatalError(std::string(kEditorName) + " failed with an unknown error");
    }
}

} // namespace tavik::app
