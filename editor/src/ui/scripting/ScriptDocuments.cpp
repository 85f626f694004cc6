/*
 * Creates, loads, saves and finds the documents of the scripting panel, whose shared state is one
 * process-wide object used here without a lock. New and loaded documents are handed to the caller,
 * who owns them and adds them to the state. Saving goes through FileText and ReplaceFile, and the
 * document, the settings and the output list are updated once the file is in place.
 */
#include "ui/scripting/ScriptDocuments.h"

#include "logging/Logger.h"
#include "scripting/PythonHost.h"
#include "services/ReadableFile.h"
#include "services/Settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::ui {

namespace {

constexpr char kOpenFilesSetting[] = "scripting.openFiles";
constexpr char kLastDirectorySetting[] = "scripting.lastDirectory";

constexpr char kStarterScript[] = "# The stage open in the editor is in USD's stage cache.\n"
                                  "from pxr import Usd, UsdGeom, Sdf, Gf, UsdUtils\n"
                                  "\n"
                                  "stage = UsdUtils.StageCache.Get().GetAllStages()[0]\n"
                                  "\n"
                                  "for prim in stage.Traverse():\n"
                                  "    print(prim.GetPath(), prim.GetTypeName())\n";

// Counts from 1 and never goes back, so the id of a closed document is not given to a later one.
std::uint64_t NextDocumentId()
{
    static std::uint64_t next = 0;
    return ++next;
}

// The text as it goes to disk: a final LF, and CR LF when asked.
std::string FileText(const ScriptDocument& document)
{
    std::string text = document.editor.GetText();
    // An empty document stays an empty file.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    if (!document.usesCrLf) {
        return text;
    }
    std::string crlf;
    // The extra sixteenth is room for the added CRs; a text with shorter lines just makes the
    // string grow again.
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Counts on the editor giving bare LFs; a CR already in front of one would be doubled.
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

// write may take fewer bytes than asked, so the loop goes on from what was written. An interrupted
// call is repeated, and a result of 0 counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `text` to a new file beside `target` and renames it over the target;
// on any failure the target is untouched and the temporary file is gone.
bool ReplaceFile(const std::filesystem::path& target, const std::string& text)
{
    // Through a symbolic link to the file it names, so the link survives.
    std::error_code error;
    std::filesystem::path file = target;
    if (std::filesystem::is_symlink(target, error)) {
        file = std::filesystem::weakly_canonical(target, error);
        if (error) {
            return false;
        }
    }
    // The temporary file sits in the target's folder because rename works only within one file
    // system. For /a/run.py the pattern is /a/.run.py.XXXXXX, and mkstemp writes the real name
    // over the X's, so pattern names the file from then on.
    std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    if (file.parent_path().empty()) {
        pattern = "." + file.filename().string() + ".XXXXXX";
    }
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return false;
    }
    struct stat existing {};
    // mkstemp makes 0600; a new script gets the usual mode, an old one keeps its own.
    const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    // The data is flushed before the rename, so the target's name does not come to stand for
    // contents that were never written out. fchmod sets the mode exactly, whatever the umask.
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept apart from the chain above so that the descriptor is closed after a failure too; close
    // can itself report a failed write.
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed || std::rename(pattern.c_str(), file.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

} // namespace

ScriptingPanelState& ScriptingPanelState::Get()
{
    static ScriptingPanelState state;
    return state;
}

ScriptDocument* ActiveDocument(std::int32_t* index)
{
    ScriptingPanelState& state = ScriptingPanelState::Get();
    // The index may be negative or past the end, for instance with no documents, so it is checked
    // on each call. The pointer returned is borrowed from the list.
    const bool valid = state.activeIndex >= 0 && state.activeIndex < static_cast<std::int32_t>(state.documents.size());
    if (index != nullptr) {
        *index = valid ? state.activeIndex : -1;
    }
    return valid ? state.documents[static_cast<std::size_t>(state.activeIndex)].get() : nullptr;
}

// Returns null once the document has left the list, so a caller can hold an id across a delay
// where a pointer might dangle.
ScriptDocument* FindDocument(std::uint64_t id)
{
    for (const auto& document : ScriptingPanelState::Get().documents) {
        if (document->id == id) {
            return document.get();
        }
    }
    return nullptr;
}

// Splits the text at LFs into lines of one kind. "a\n\nb" gives three lines, but a final LF adds
// no empty one, and empty text adds nothing.
void AppendOutput(ScriptOutputKind kind, const std::string& text)
{
    ScriptingPanelState& state = ScriptingPanelState::Get();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string::npos ? text.size() : feed;
        std::string line;
        line.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            // A tab becomes four spaces whatever its column, and CRs are dropped.
            if (text[i] == '\t') {
                line += "    ";
            } else if (text[i] != '\r') {
                line += text[i];
            }
        }
        state.output.push_back(ScriptOutputLine{kind, std::move(line)});
        if (feed == std::string::npos) {
            break;
        }
        start = feed + 1;
    }
    // Drops the oldest lines first, after the whole text is in, so a very long text keeps its end.
    while (state.output.size() > ScriptingPanelState::kMaxOutputLines) {
        state.output.pop_front();
    }
}

std::string DocumentDisplayName(const ScriptDocument& document)
{
    return document.path.empty() ? document.untitledName : scripting::PathToUtf8(document.path.filename());
}

std::unique_ptr<ScriptDocument> NewUntitledDocument()
{
    ScriptingPanelState& state = ScriptingPanelState::Get();
    auto document = std::make_unique<ScriptDocument>();
    // The counter only rises, so closing "Untitled 1" does not free its name.
    document->untitledName = "Untitled " + std::to_string(++state.untitledCounter);
    document->editor.SetText(kStarterScript);
    document->id = NextDocumentId();
    return document;
}

std::unique_ptr<ScriptDocument> LoadDocument(const std::filesystem::path& path, std::string& error)
{
    // A named pipe or a device would block the read until someone writes.
    if (const std::string problem = app::ReadableFileProblem(path); !problem.empty()) {
        error = "Cannot read " + app::PrintablePath(path.native()) + ": " + problem;
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot read " + scripting::PathToUtf8(path);
        return nullptr;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "Cannot read " + scripting::PathToUtf8(path);
        return nullptr;
    }
    // The UTF-8 byte order mark is not part of the script's text; a later save writes the file
    // without it.
    if (bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    }
    auto document = std::make_unique<ScriptDocument>();
    document->path = path;
    // Looked up in the raw bytes before the editor takes them. One CR LF anywhere is enough, so a
    // file with mixed line ends is saved with CR LF throughout.
    document->usesCrLf = bytes.find("\r\n") != std::string::npos;
    document->editor.SetText(bytes);
    document->id = NextDocumentId();
    return document;
}

// On failure the document keeps its path and its unsaved state. On success the path is set before
// SaveOpenFiles runs, because that reads the paths of the listed documents; an untitled one gets
// into the setting this way.
bool WriteDocument(ScriptDocument& document, const std::filesystem::path& target)
{
    if (!ReplaceFile(target, FileText(document))) {
        const std::string message = "Cannot write " + scripting::PathToUtf8(target);
        AppendOutput(ScriptOutputKind::Stderr, message);
        logging::Logger::Log(message, logging::LogLevel::Error);
        return false;
    }
    document.path = target;
    document.editor.MarkSaved();
    RememberDirectory(target);
    SaveOpenFiles();
    AppendOutput(ScriptOutputKind::Info, "Saved " + scripting::PathToUtf8(target));
    return true;
}

void RememberDirectory(const std::filesystem::path& path)
{
    app::Settings::Get().SetString(kLastDirectorySetting, scripting::PathToUtf8(path.parent_path()));
}

std::string DialogStartDirectory()
{
    // The active document's folder wins. An untitled document has none, so the remembered folder
    // is used, or "" when nothing was stored.
    if (const ScriptDocument* document = ActiveDocument(); document != nullptr && !document->path.empty()) {
        return scripting::PathToUtf8(document->path.parent_path());
    }
    return app::Settings::Get().GetString(kLastDirectorySetting, "");
}

// Replaces the whole stored list, in document order. Untitled documents have no path to store and
// are left out.
void SaveOpenFiles()
{
    std::vector<std::string> paths;
    for (const auto& document : ScriptingPanelState::Get().documents) {
        if (!document->path.empty()) {
            paths.push_back(scripting::PathToUtf8(document->path));
        }
    }
    app::Settings::Get().SetStringList(kOpenFilesSetting, std::move(paths));
}

} // namespace tavik::ui
