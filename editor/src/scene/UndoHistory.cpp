/*
 * Keeps undo and redo steps by copying a layer's whole content before an edit and swapping copies
 * back on request. BeginChange puts the copy in the pending slot, CommitChange compares it with
 * the layer and moves it to the undo stack, and _Step passes entries between the two stacks. A
 * revision number travels with each entry, which is how stepping back to the saved state reads as
 * unchanged.
 */
#include "scene/UndoHistory.h"

#include "logging/Logger.h"
#include "usd/Error.h"

#include <pxr/sdf/changeBlock.h>

#include <algorithm>

namespace tavik::ui::functions {

namespace {

constexpr char kSnapshotTag[] = "tavik_clipboard";

std::vector<std::string> LabelsNewestFirst(const std::deque<Clipboard::Entry>& stack)
{
    std::vector<std::string> labels;
    labels.reserve(stack.size());
    std::transform(stack.rbegin(), stack.rend(), std::back_inserter(labels), [](const auto& e) { return e.label; });
    return labels;
}

} // namespace

Clipboard::Clipboard(std::size_t capacity) : _capacity(std::max<std::size_t>(capacity, 1)) {}

void Clipboard::SetStage(usd::Stage stage)
{
    _stage = std::move(stage);
    Clear();
}

void Clipboard::Clear()
{
    _undoStack.clear();
    _redoStack.clear();
    _pendingChange.reset();
    // _lastRevision is never reset, so a number given before the clear cannot come up again for a
    // different state.
    _revision = _savedRevision = ++_lastRevision;
}

void Clipboard::BeginChange(std::string label)
{
    // The first call wins: a nested one keeps the outer label and the outer, earlier snapshot.
    if (_pendingChange || !_stage) {
        return;
    }
    const pxr::SdfLayerHandle layer = _EditLayer();
    if (!layer) {
        return;
    }
    _pendingChange = Entry{std::move(label), layer, _Capture(layer)};
}

void Clipboard::CommitChange()
{
    if (!_pendingChange) {
        return;
    }
    Entry entry = std::move(*_pendingChange);
    // Moving the value out leaves the optional engaged; without the reset HasPendingChange would
    // stay true.
    _pendingChange.reset();
    if (!entry.snapshot || !entry.layer) {
        return;
    }
    // Exports both layers in full, so the cost grows with the layer. Equal text returns before the
    // revision and the redo stack are touched.
    if (_LayerText(entry.snapshot) == _LayerText(entry.layer)) {
        return;
    }
    // The entry takes the number from before the step. With the saved state at 1, a commit stores
    // 1 and moves to 2; undo returns to 1, which reads as saved. A new edit then gets 3, not 2, so
    // it cannot pass for the undone state.
    entry.revision = _revision;
    _revision = ++_lastRevision;
    _Push(_undoStack, std::move(entry));
    _redoStack.clear();
}

void Clipboard::CancelChange() { _pendingChange.reset(); }

bool Clipboard::Record(std::string label, const std::function<bool()>& action)
{
    if (_pendingChange) {
        return action ? action() : false;
    }
    // Without a stage or an edit layer this opens nothing; the action still runs and the commit
    // does nothing.
    BeginChange(std::move(label));
    if (action && action()) {
        CommitChange();
        // Tells that the action succeeded, not that a step was recorded: the text may be
        // unchanged.
        return true;
    }
    CancelChange();
    return false;
}

bool Clipboard::Undo() { return _Step(_undoStack, _redoStack, "Undo"); }
bool Clipboard::Redo() { return _Step(_redoStack, _undoStack, "Redo"); }

std::vector<std::string> Clipboard::GetUndoLabels() const { return LabelsNewestFirst(_undoStack); }
std::vector<std::string> Clipboard::GetRedoLabels() const { return LabelsNewestFirst(_redoStack); }

pxr::SdfLayerHandle Clipboard::_EditLayer() const
{
    if (!_stage) {
        return {};
    }
    try {
        return _stage.GetEditTarget().GetLayer();
    } catch (const usd::Error&) {
        return {};
    }
}

pxr::SdfLayerRefPtr Clipboard::_Capture(const pxr::SdfLayerHandle& layer)
{
    if (!layer) {
        return {};
    }
    pxr::SdfLayerRefPtr snapshot = pxr::SdfLayer::CreateAnonymous(kSnapshotTag);
    snapshot->TransferContent(layer);
    return snapshot;
}

void Clipboard::_Restore(const pxr::SdfLayerHandle& layer, const pxr::SdfLayerRefPtr& snapshot)
{
    if (!layer || !snapshot) {
        return;
    }
    // One batch of change notices, so the stage recomposes once per step.
    pxr::SdfChangeBlock block;
    layer->TransferContent(snapshot);
}

std::string Clipboard::_LayerText(const pxr::SdfLayerHandle& layer)
{
    std::string text;
    if (layer) {
        layer->ExportToString(&text);
    }
    return text;
}

void Clipboard::_Push(std::deque<Entry>& stack, Entry entry) const
{
    stack.push_back(std::move(entry));
    // Drops the oldest steps first: at capacity 2, pushing C onto A, B leaves B, C. The capacity
    // is at least 1, so the new entry stays.
    while (stack.size() > _capacity) {
        stack.pop_front();
    }
}

bool Clipboard::_Step(std::deque<Entry>& from, std::deque<Entry>& to, const char* name)
{
    // An unfinished edit becomes a step of its own first, so Undo reverts it. On Redo, such a step
    // empties the redo stack and nothing is left to redo.
    CommitChange();
    for (;;) {
        if (from.empty()) {
            logging::Logger::Log(std::string(name) + ": nothing to " + (&from == &_undoStack ? "undo" : "redo"),
                                 logging::LogLevel::Info);
            return false;
        }
        Entry entry = std::move(from.back());
        from.pop_back();
        if (!entry.layer || !entry.snapshot) {
            // The layer has expired, so the entry is discarded and the next one is tried.
            continue;
        }
        // Must come before the two lines below: it captures the layer's present content and
        // revision for the opposite stack, and they overwrite both.
        _Push(to, Entry{entry.label, entry.layer, _Capture(entry.layer), _revision});
        _revision = entry.revision;
        _Restore(entry.layer, entry.snapshot);
        logging::Logger::Log(std::string(name) + ": " + entry.label, logging::LogLevel::Info);
        return true;
    }
}

} // namespace tavik::ui::functions
