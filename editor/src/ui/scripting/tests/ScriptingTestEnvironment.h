#pragma once

#include "ui/scripting/ScriptDocuments.h"

#include "testsupport/TempDirectory.h"
#include "testsupport/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The scripting panel's tests: settings and user data in a temporary folder
// (set before anything reads them), and a clean shared store per test.
namespace tavik::ui::test {

// No documents, no output; the open files count as restored.
inline void ResetScriptingState()
{
    ScriptingPanelState& state = ScriptingPanelState::Get();
    state.documents.clear();
    state.activeIndex = -1;
    state.output.clear();
    state.outputPaneFraction = 0.3f;
    state.restored = true;
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace tavik::ui::test
