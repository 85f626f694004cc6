/*
 * Tests a settings store that holds strings and string lists in memory and saves them to a JSON
 * file on each set. The fixture gives each test a temporary folder, a file path in it and a log
 * recorder. Tests prepare the file by hand or through setters, then compare the getters, the file
 * on disk, the warnings and the generation number. Much of it concerns failure: an unreadable file
 * must not be lost, and a failed save must keep the value in memory.
 */
#include "services/Settings.h"

#include "logging/Logger.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>
#include <pxr/js/json.h>

#include <atomic>
#include <thread>

using tavik::app::Settings;
using tavik::testing::FileSizeLimit;
using tavik::logging::LogEntry;
using tavik::logging::LogLevel;
using tavik::testing::LogRecorder;
using tavik::testing::ReadFile;
using tavik::testing::TempDirectory;
using tavik::testing::WriteFile;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    // Hands over the texts logged since the previous call, so a test can call it once to discard
    // expected warnings and again to check new ones. An entry of another level fails the test, but
    // its text is still returned.
    std::vector<std::string> Warnings()
    {
        std::vector<std::string> texts;
        for (const LogEntry& e : _log.Take()) {
            EXPECT_EQ(e.level, LogLevel::Warning) << e.text;
            texts.push_back(e.text);
        }
        return texts;
    }
    // The file as JSON, to compare members without depending on Js's spacing.
    pxr::JsObject FileObject(const std::filesystem::path& file)
    {
        const pxr::JsValue value = pxr::JsParseString(ReadFile(file));
        EXPECT_TRUE(value.IsObject()) << ReadFile(file);
        // The check above reports a failure without ending the test, so a value of another kind
        // becomes an empty object and the caller can go on.
        return value.IsObject() ? value.GetJsObject() : pxr::JsObject{};
    }

    TempDirectory _dir;
    // Built from _dir, so it must be declared after it. The cfg folder does not exist yet: a test
    // that writes the file by hand creates it first, the others leave that to the first save.
    std::filesystem::path _file = _dir / "cfg" / "settings.json";
    LogRecorder _log;
};

TEST_F(SettingsStore, LoadsStringsAndStringListsAndSkipsOtherMembers)
{
    std::filesystem::create_directories(_file.parent_path());
    // Member d is dropped whole because of its one number; it is not cut down to ["s"].
    WriteFile(_file, R"({"a": "x", "b": ["one", "two"], "c": 3, "d": ["s", 1], "e": [], "f": {"g": "h"}})");
    Settings settings(_file);
    EXPECT_EQ(settings.GetString("a", "fb"), "x");
    EXPECT_EQ(settings.GetStringList("b"), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(settings.GetStringList("e").empty());
    // Asking for the wrong kind acts like a missing key: b holds a list, so GetString gives the
    // fallback, and a holds a string, so GetStringList gives an empty list.
    EXPECT_EQ(settings.GetString("b", "fb"), "fb");
    EXPECT_TRUE(settings.GetStringList("a").empty());
    for (const char* skipped : {"c", "d", "f", "missing"}) {
        EXPECT_EQ(settings.GetString(skipped, "fb"), "fb") << skipped;
        EXPECT_TRUE(settings.GetStringList(skipped).empty()) << skipped;
    }
    // Loading in the constructor does not count as a change.
    EXPECT_EQ(settings.Generation(), 0u);
    EXPECT_TRUE(Warnings().empty());

    // What was kept shows in the next save: the empty list too, the skipped
    // members not at all.
    settings.SetString("z", "new");
    const pxr::JsObject saved = FileObject(_file);
    EXPECT_EQ(saved.size(), 4u);
    for (const char* kept : {"a", "b", "e", "z"}) {
        EXPECT_EQ(saved.count(kept), 1u) << kept;
    }
    ASSERT_TRUE(saved.count("e") && saved.at("e").IsArray());
    EXPECT_TRUE(saved.at("e").GetJsArray().empty());
}

TEST_F(SettingsStore, UnreadableFilesWarnWithLineAndReason)
{
    std::filesystem::create_directories(_file.parent_path());
    WriteFile(_file, "[\"an array\"]");
    {
        Settings settings(_file);
        EXPECT_EQ(settings.GetString("a", "fb"), "fb");
        EXPECT_EQ(Warnings(), std::vector<std::string>{"Settings: ignoring unreadable " + _file.string() + " (line 0: )"});
    }
    WriteFile(_file, "{\n  \"a\": \"x\",\n  oops\n}\n");
    {
        Settings settings(_file);
        EXPECT_EQ(settings.GetString("a", "fb"), "fb");
        const std::vector<std::string> warnings = Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        const std::string start = "Settings: ignoring unreadable " + _file.string() + " (line 3: ";
        EXPECT_EQ(warnings[0].rfind(start, 0), 0u) << warnings[0];
        EXPECT_GT(warnings[0].size(), start.size() + 1) << "the reason should be given";
        EXPECT_TRUE(warnings[0].ends_with(")"));
    }
    // An empty file counts as unreadable and warns, whereas a missing file is silent.
    WriteFile(_file, "");
    Settings empty(_file);
    EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(SettingsStore, MissingFileIsSilentAndTheFirstSetterCreatesFolderAndFile)
{
    Settings settings(_file);
    EXPECT_TRUE(Warnings().empty());
    settings.SetString("viewport.renderer", "HdTavikPlugin");
    const std::string text = ReadFile(_file);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with("}\n")) << "Js's text and one newline: " << text;
    const pxr::JsObject object = FileObject(_file);
    ASSERT_EQ(object.size(), 1u);
    EXPECT_EQ(object.at("viewport.renderer").GetString(), "HdTavikPlugin");
    // A save writes the .tmp file first and then puts it in the place of the real one, so none
    // remains after success.
    EXPECT_FALSE(std::filesystem::exists(_dir / "cfg" / "settings.json.tmp"));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(SettingsStore, SettersReplaceValuesWriteKeysInByteOrderAndMoveTheGeneration)
{
    Settings settings(_file);
    settings.SetStringList("k", {"a", "b"});
    // The same key changes from a list to a string; the new value must replace the old one in both
    // getters, not stand beside it.
    settings.SetString("k", "now a string");
    EXPECT_TRUE(settings.GetStringList("k").empty());
    EXPECT_EQ(settings.GetString("k", ""), "now a string");
    settings.SetString("alpha", "1");
    settings.SetStringList("Zeta", {"z2", "z1"});
    settings.SetString("alpha", "1"); // unchanged value: still saved and counted
    // One step for each setter call: two for k, two for alpha and one for Zeta.
    EXPECT_EQ(settings.Generation(), 5u);

    const std::string text = ReadFile(_file);
    // In byte order capitals come before small letters, so Zeta is written ahead of alpha.
    EXPECT_LT(text.find("\"Zeta\""), text.find("\"alpha\"")) << text;
    EXPECT_LT(text.find("\"alpha\""), text.find("\"k\"")) << text;
    EXPECT_LT(text.find("\"z2\""), text.find("\"z1\"")) << "lists keep their order";

    // A second store reads the file afresh, so these checks cover what was saved and not what the
    // first one holds in memory.
    Settings reread(_file);
    EXPECT_EQ(reread.GetString("k", ""), "now a string");
    EXPECT_EQ(reread.GetStringList("Zeta"), (std::vector<std::string>{"z2", "z1"}));
}

TEST_F(SettingsStore, ReloadPicksUpHandEditsAndAlwaysMovesTheGeneration)
{
    Settings settings(_file);
    settings.SetString("a", "1");
    const std::uint64_t before = settings.Generation();
    WriteFile(_file, R"({"a": "2", "list": ["x"]})");
    settings.Reload();
    EXPECT_EQ(settings.GetString("a", ""), "2");
    EXPECT_EQ(settings.GetStringList("list"), std::vector<std::string>{"x"});
    EXPECT_EQ(settings.Generation(), before + 1);
    // The file has not changed since the last reload, yet the number still moves by one.
    settings.Reload();
    EXPECT_EQ(settings.Generation(), before + 2);

    // A reload that fails drops the old values: a was "2" and now gives the fallback.
    WriteFile(_file, "not json");
    settings.Reload();
    EXPECT_EQ(settings.GetString("a", "gone"), "gone");
    EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(SettingsStore, AnUnreadableFileIsMovedAsideBeforeTheFirstSaveAndNeverOverwritten)
{
    std::filesystem::create_directories(_file.parent_path());
    const std::string precious = "{\"a\": \"typed by hand\", oops";
    WriteFile(_file, precious);
    const auto aside1 = _dir / "cfg" / "settings.json.invalid-1";
    const auto aside2 = _dir / "cfg" / "settings.json.invalid-2";
    // With invalid-1 taken, the move has to choose the next free number, 2, and leave the older
    // file as it is.
    WriteFile(aside1, "an earlier casualty");

    Settings settings(_file);
    // Discards the warning from loading, so that the later comparison sees only the one about the
    // move.
    Warnings();
    settings.SetString("b", "new");
    EXPECT_EQ(ReadFile(aside1), "an earlier casualty");
    EXPECT_EQ(ReadFile(aside2), precious);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Settings: moved unreadable " + _file.string() + " aside to " +
                                                   aside2.string()});
    pxr::JsObject object = FileObject(_file);
    // Only b is there: nothing is salvaged from the unreadable text into the new file.
    EXPECT_EQ(object.size(), 1u);
    EXPECT_EQ(object["b"].GetString(), "new");

    settings.SetString("c", "again"); // the good file written now is saved over as usual
    EXPECT_TRUE(Warnings().empty());
    EXPECT_FALSE(std::filesystem::exists(_dir / "cfg" / "settings.json.invalid-3"));
    EXPECT_EQ(FileObject(_file).size(), 2u);
}

TEST_F(SettingsStore, AFileThatCannotBeWrittenKeepsTheValueInMemory)
{
    // The configuration "folder" is a regular file, so nothing can be created
    // below it (this holds for root too, unlike a permission test).
    WriteFile(_dir / "cfg", "a file, not a folder");
    Settings settings(_file);
    settings.SetString("a", "kept");
    EXPECT_EQ(settings.GetString("a", ""), "kept");
    // Being the only warning, it also shows that loading from below a regular file is silent, as
    // for a missing file.
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Settings: cannot write " + _file.string() + ".tmp"});
}

TEST_F(SettingsStore, AShortWriteLeavesTheGoodFileOnDisk)
{
    std::filesystem::create_directories(_file.parent_path());
    const std::string good = R"({"a": "on disk"})";
    WriteFile(_file, good);
    Settings settings(_file);
    {
        // Room for the start of the new file only, as on a full disk.
        const FileSizeLimit limit(64);
        // The long value cannot fit, so writing stops partway through the .tmp file, before the
        // real file is touched. The limit ends with this block, ahead of the checks.
        settings.SetString("b", std::string(4096, 'x'));
    }
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Settings: cannot write " + _file.string() + ".tmp"});
    EXPECT_EQ(ReadFile(_file), good);
    EXPECT_EQ(settings.GetString("b", "").size(), 4096u) << "the value stays in memory";
}

TEST_F(SettingsStore, AFailedReplaceLeavesTheTemporaryFile)
{
    Settings settings(_file);
    // Created after the store has loaded, so loading saw no file. The .tmp file can then be
    // written, but a rename cannot put a file over a folder.
    std::filesystem::create_directories(_file / "occupied"); // a non-empty folder where the file goes
    settings.SetString("a", "1");
    const std::vector<std::string> warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Settings: cannot replace " + _file.string() + ": ", 0), 0u) << warnings[0];
    EXPECT_TRUE(std::filesystem::exists(_dir / "cfg" / "settings.json.tmp"));
    EXPECT_EQ(settings.GetString("a", ""), "1");
}

TEST_F(SettingsStore, ReadersOnOtherThreadsSeeWholeValues)
{
    Settings settings(_file);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // Each list written has three equal entries, so another length or a mix such as 4, 4, 5 would
    // mean that a reader saw a half-made change. An empty list is allowed, since a reader may run
    // before the first set. The generation may repeat between two looks but must not go back.
    auto reader = [&] {
        std::uint64_t lastGeneration = 0;
        while (!done) {
            const std::vector<std::string> list = settings.GetStringList("list");
            if (!list.empty() && (list.size() != 3 || list[0] != list[1] || list[1] != list[2])) {
                ++bad;
            }
            const std::uint64_t generation = settings.Generation();
            if (generation < lastGeneration) {
                ++bad;
            }
            lastGeneration = generation;
        }
    };
    std::thread r1(reader);
    std::thread r2(reader);
    for (int i = 0; i < 60; ++i) {
        const std::string v = std::to_string(i);
        settings.SetStringList("list", {v, v, v});
    }
    // The readers loop until this flag is set. They use the local variables by reference, so both
    // must be joined before the test returns, and before the final count of bad is read.
    done = true;
    r1.join();
    r2.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(settings.Generation(), 60u);
    // A fresh store reads the file, showing that the last of the 60 saves, with i at 59, is the
    // one on disk.
    EXPECT_EQ(Settings(_file).GetStringList("list"), (std::vector<std::string>{"59", "59", "59"}));
}

} // namespace
