#pragma once
// Collects the OpenUSD warnings and errors posted on this thread while it
// lives, so tests can check message texts. Errors are taken out of the error
// system on destruction (they would otherwise be reported at exit).

#include <pxr/tf/diagnosticMgr.h>
#include <pxr/tf/errorMark.h>

#include <mutex>
#include <string>
#include <vector>

class DiagnosticCapture final : public pxr::TfDiagnosticMgr::Delegate {
public:
    DiagnosticCapture();
    ~DiagnosticCapture() override;
    DiagnosticCapture(DiagnosticCapture const&) = delete;
    DiagnosticCapture& operator=(DiagnosticCapture const&) = delete;

    std::vector<std::string> Warnings() const;
    std::vector<std::string> Errors() const;

    void IssueError(pxr::TfError const&) override {}
    void IssueFatalError(pxr::TfCallContext const&, std::string const&) override {}
    void IssueStatus(pxr::TfStatus const&) override {}
    void IssueWarning(pxr::TfWarning const& warning) override;

private:
    pxr::TfErrorMark _errors;
    mutable std::mutex _mutex;
    std::vector<std::string> _warnings;
};
