#pragma once

#include <memory>

namespace tavik::usd {

// While an instance lives, OpenUSD's diagnostics go to the editor's log (and
// so to the Log panel) instead of only to standard error: warnings as
// warnings, status lines as information, errors that no TfErrorMark takes as
// errors, each as "OpenUSD: " and its text. This covers the render
// delegate's reports, which it posts as OpenUSD diagnostics. A fatal error is
// logged before the process ends. One instance at a time, made and destroyed
// on the main thread; diagnostics may arrive on any thread.
class DiagnosticsToLog {
public:
    DiagnosticsToLog();
    ~DiagnosticsToLog();
    DiagnosticsToLog(DiagnosticsToLog const&) = delete;
    DiagnosticsToLog& operator=(DiagnosticsToLog const&) = delete;

private:
    struct Delegate;
    std::unique_ptr<Delegate> _delegate;
};

} // namespace tavik::usd
