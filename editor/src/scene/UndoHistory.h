#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/layer.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik::ui::functions {

// The undo and redo history of stage edits (not the system clipboard). Each
// step is a full snapshot of the edited layer (the stage's edit-target layer
// when the step began) taken before the step; undo and redo swap the layer's
// content with a snapshot. A step that changed nothing is not recorded.
//
// The workspace makes one, holds it through a std::shared_ptr shared with
// every panel, and calls SetStage whenever the stage changes. Every
// undoable edit runs through Record, or BeginChange ... CommitChange for edits
// that span frames (a transform drag). Main thread only; it notifies nobody:
// callers of Undo and Redo refresh what they show.
class Clipboard final {
public:
    // One step: what it is called, the layer it edited (weak: the history
    // never keeps a layer alive) and the layer's content before the step.
    struct Entry {
        std::string label;
        pxr::SdfLayerHandle layer;
        pxr::SdfLayerRefPtr snapshot;
        // The revision on the far side of the step: before it on the undo
        // stack, after it on the redo stack.
        std::uint64_t revision = 0;
    };

    // Each stack keeps at most `capacity` steps (0 counts as 1).
    explicit Clipboard(std::size_t capacity);
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Forgets every step and the pending change, even for the same stage.
    void SetStage(usd::Stage stage);
    void Clear();

    // Opens a pending change on the current edit-target layer; ignored while
    // one is pending or without a stage.
    void BeginChange(std::string label);
    // Records the pending change when the layer's text differs from its
    // snapshot (and then empties the redo stack).
    void CommitChange();
    // Drops the pending change; the edits stay in the layer.
    void CancelChange();
    // Runs `action` as one step, recorded when it returns true and changed
    // the layer. Inside a pending change it only runs the action. An
    // exception from the action leaves the change pending.
    bool Record(std::string label, const std::function<bool()>& action);

    // Commits a pending change, then steps back or forward once; false (and
    // "Undo: nothing to undo" / "Redo: nothing to redo") when there is no
    // step whose layer still lives.
    bool Undo();
    bool Redo();

    std::vector<std::string> GetUndoLabels() const; // newest first
    std::vector<std::string> GetRedoLabels() const; // next to redo first
    bool CanUndo() const { return !_undoStack.empty(); }
    bool CanRedo() const { return !_redoStack.empty(); }
    bool HasPendingChange() const { return _pendingChange.has_value(); }
    std::size_t GetCapacity() const { return _capacity; }

    // Whether the layers differ from when the stage was set, cleared or last
    // marked saved, as far as this history knows: a recorded step, or a
    // pending one, since then and not undone. Undoing back to the saved
    // state counts as unchanged again.
    bool HasUnsavedChanges() const { return _pendingChange.has_value() || _revision != _savedRevision; }
    // The stage was just written: its current state is the saved one.
    void MarkSaved() { _savedRevision = _revision; }

private:
    pxr::SdfLayerHandle _EditLayer() const;
    static pxr::SdfLayerRefPtr _Capture(const pxr::SdfLayerHandle& layer);
    static void _Restore(const pxr::SdfLayerHandle& layer, const pxr::SdfLayerRefPtr& snapshot);
    static std::string _LayerText(const pxr::SdfLayerHandle& layer);
    void _Push(std::deque<Entry>& stack, Entry entry) const;
    bool _Step(std::deque<Entry>& from, std::deque<Entry>& to, const char* name);

    std::size_t _capacity;
    usd::Stage _stage;
    std::deque<Entry> _undoStack; // oldest at the front
    std::deque<Entry> _redoStack; // next to redo at the back
    std::optional<Entry> _pendingChange;
    // Each state the history reaches gets a new number; undo and redo go
    // back to earlier ones.
    std::uint64_t _revision = 0;
    std::uint64_t _savedRevision = 0;
    std::uint64_t _lastRevision = 0;
};

} // namespace tavik::ui::functions
