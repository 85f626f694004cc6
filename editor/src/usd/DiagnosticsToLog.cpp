/*
 * Routes OpenUSD diagnostics into the editor's log: the constructor registers a delegate with Tf's
 * diagnostic manager, the manager calls it for each diagnostic, and the destructor takes it out
 * again.
 */
#include "usd/DiagnosticsToLog.h"

#include "logging/Logger.h"

#include <pxr/tf/diagnosticMgr.h>

#include <string>

namespace tavik::usd {

namespace {

using logging::LogLevel;
using logging::Logger;

void Log(std::string const& text, LogLevel level) { Logger::Log("OpenUSD: " + text, level); }

} // namespace

// The logger posts no diagnostics of its own, so nothing here re-enters Tf.
struct DiagnosticsToLog::Delegate final : pxr::TfDiagnosticMgr::Delegate {
    void IssueStatus(pxr::TfStatus const& status) override { Log(status.GetCommentary(), LogLevel::Info); }
    void IssueWarning(pxr::TfWarning const& warning) override { Log(warning.GetCommentary(), LogLevel::Warning); }
    void IssueError(pxr::TfError const& error) override { Log(error.GetCommentary(), LogLevel::Error); }
    void IssueFatalError(pxr::TfCallContext const&, std::string const& message) override
    {
        // Must come first, since _UnhandledAbort does not return.
        Log("fatal error: " + message, LogLevel::Error);
        _UnhandledAbort();
    }
};

DiagnosticsToLog::DiagnosticsToLog() : _delegate(std::make_unique<Delegate>())
{
    // The manager keeps only this raw pointer; ownership stays with `_delegate`, so the
    // destructor's body has to unregister it before the member is freed.
    pxr::TfDiagnosticMgr::GetInstance().AddDelegate(_delegate.get());
}

DiagnosticsToLog::~DiagnosticsToLog() { pxr::TfDiagnosticMgr::GetInstance().RemoveDelegate(_delegate.get()); }

} // namespace tavik::usd
