/*
 * Warnings are pushed in by the diagnostic manager and copied out under a mutex, while errors stay
 * in the TfErrorMark and are read from it on request.
 */
#include "DiagnosticCapture.h"

DiagnosticCapture::DiagnosticCapture()
{
    pxr::TfDiagnosticMgr::GetInstance().AddDelegate(this);
}

DiagnosticCapture::~DiagnosticCapture()
{
    // Unregister first, or the manager would keep a pointer to a dead delegate.
    pxr::TfDiagnosticMgr::GetInstance().RemoveDelegate(this);
    _errors.Clear();
}

std::vector<std::string> DiagnosticCapture::Warnings() const
{
    std::lock_guard lock(_mutex);
    return _warnings;
}

std::vector<std::string> DiagnosticCapture::Errors() const
{
    std::vector<std::string> texts;
    for (auto it = _errors.GetBegin(); it != _errors.GetEnd(); ++it) {
        texts.push_back(it->GetCommentary());
    }
    return texts;
}

void DiagnosticCapture::IssueWarning(pxr::TfWarning const& warning)
{
    std::lock_guard lock(_mutex);
    _warnings.push_back(warning.GetCommentary());
}
