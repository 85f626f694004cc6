#pragma once

#include "ui/codeeditor/CodeEditor.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The open scripts and the output that every scripting panel shows: one
// store per process, created on first use, used from the main thread only.
// Script files are read as bytes (a UTF-8 byte-order mark dropped) and
// written with the line ends they had and a final line break, through a
// temporary file beside the target that replaces it only once complete.
namespace tavik::ui {

enum class ScriptOutputKind : std::int32_t { Stdout = 0, Stderr = 1, Info = 2 };

struct ScriptOutputLine {
    ScriptOutputKind kind = ScriptOutputKind::Stdout;
    std::string text; // one line, no line break
};

struct ScriptDocument {
    std::filesystem::path path;   // empty until saved
    std::string untitledName;     // "Untitled N" for a new document
    bool usesCrLf = false;        // written back with CR LF
    functions::CodeEditor editor; // text, caret, selection, undo history
    // Unique in the process, never reused: a dialog's answer finds its
    // document by it, so a new document at the same address is never written.
    std::uint64_t id = 0;
};

struct ScriptingPanelState {
    static constexpr std::size_t kMaxOutputLines = 5000;
    static ScriptingPanelState& Get();

    std::vector<std::unique_ptr<ScriptDocument>> documents; // tab order
    std::int32_t activeIndex = -1;
    std::int32_t untitledCounter = 0;
    std::deque<ScriptOutputLine> output; // oldest first
    float outputPaneFraction = 0.3f;
    bool restored = false;
};

// The active document and its index, or null (index -1).
ScriptDocument* ActiveDocument(std::int32_t* index = nullptr);
// The document with that id, or null.
ScriptDocument* FindDocument(std::uint64_t id);
// Split at LF (a last empty piece dropped), CRs removed, tabs as four
// spaces; the oldest lines go beyond 5000.
void AppendOutput(ScriptOutputKind kind, const std::string& text);
// The file name of the path, else the untitled name.
std::string DocumentDisplayName(const ScriptDocument& document);
// "Untitled N" holding the starter script; not yet in the store.
std::unique_ptr<ScriptDocument> NewUntitledDocument();
// The file as a new document, or null with "Cannot read <path>" in `error`.
std::unique_ptr<ScriptDocument> LoadDocument(const std::filesystem::path& path, std::string& error);
// Writes the document to `target` and reports it in the output ("Saved ..."
// or, logged as an error too, "Cannot write ..."; then the file on disk and
// the document's path and modified state are as before). True when written.
bool WriteDocument(ScriptDocument& document, const std::filesystem::path& target);
// "scripting.lastDirectory" = the folder of `path`.
void RememberDirectory(const std::filesystem::path& path);
// The active document's folder, else "scripting.lastDirectory".
std::string DialogStartDirectory();
// "scripting.openFiles" = the paths of the saved documents in tab order.
void SaveOpenFiles();

} // namespace tavik::ui
