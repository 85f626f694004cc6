// The dialogs run end to end against fake "zenity", "kdialog" and "xdg-open"
// scripts on a temporary PATH: each records its arguments and answers as the
// case needs.
#include "app/dialogs/FileDialogs.h"

#include "testsupport/LogRecorder.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace tavik::ui {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;
using namespace std::chrono_literals;

// Gives each test its own folder with a "bin" that is the whole PATH, so only the fakes a test
// writes can be found there. A test writes fakes, opens a dialog, polls until the slot is free and
// then compares the delivered paths and the recorded arguments.
class FileDialogRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        _savedPath = path ? path : "";
        // Replaces PATH instead of extending it, so an installed zenity or kdialog is not picked
        // up. The scripts therefore call mv, cat and sleep by their full /bin paths.
        setenv("PATH", (_dir / "bin").c_str(), 1);
        fs::create_directory(_dir / "bin");
    }
    void TearDown() override
    {
        // The slot outlives the fixture, and its callback may hold this fixture's address.
        // Cancelling empties it, so a test that stopped early neither blocks the next dialog nor
        // leaves that callback behind.
        CancelFileDialogs();
        setenv("PATH", _savedPath.c_str(), 1);
    }

    // A fake program: records its arguments (NUL-separated) in <name>.args,
    // then runs `body`.
    void _Fake(const std::string& name, const std::string& body)
    {
        const fs::path file = _dir / "bin" / name;
        const std::string args = _Args(name).string();
        // Written aside and moved in, so that a reader never sees half of it.
        tavik::testing::WriteFile(file, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + args + ".tmp'\n/bin/mv '" + args +
                                            ".tmp' '" + args + "'\n" + body);
        // The owner's execute bit is what lets the script be started at all.
        fs::permissions(file, fs::perms::owner_all);
    }
    // A fake that prints `reply` and exits with `status`.
    void _Answer(const std::string& name, const std::string& reply, int status = 0)
    {
        // The reply goes through a file, so that a quote in it, as in "my scene's.usda", needs no
        // shell escaping and a newline is printed only where the test put one.
        const fs::path replyFile = _dir / (name + ".reply");
        tavik::testing::WriteFile(replyFile, reply);
        _Fake(name, "/bin/cat '" + replyFile.string() + "'\nexit " + std::to_string(status) + "\n");
    }
    fs::path _Args(const std::string& name) const { return _dir / (name + ".args"); }
    std::optional<Arguments> _RecordedArguments(const std::string& name) const
    {
        // No record means that the program has not run, or not yet got as far as moving its record
        // in; callers that expect one wait or poll first.
        if (!fs::exists(_Args(name))) {
            return std::nullopt;
        }
        Arguments arguments;
        std::string current;
        // Each argument ends with a NUL, which no argument can contain, so spaces and quotes
        // survive: "a", NUL, "b c", NUL gives {"a", "b c"}.
        for (char c : tavik::testing::ReadFile(_Args(name))) {
            if (c == '\0') {
                arguments.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        return arguments;
    }

    // Polls as the main loop does until the slot is free; the paths the
    // callbacks received.
    static std::vector<std::string> _PollUntilClosed(std::vector<std::string>& delivered)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The poll that frees the slot also runs the callback, so once the loop ends normally the
        // result has been delivered or dropped. The deadline keeps a stuck dialog from hanging the
        // test run.
        while (IsFileDialogOpen() && std::chrono::steady_clock::now() < deadline) {
            PollFileDialogs();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(IsFileDialogOpen()) << "the dialog never finished";
        return delivered;
    }
    static bool _WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds succeeds without
        // a sleep.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    tavik::testing::TempDirectory _dir;
    // Lives as long as the fixture, so results for it are not dropped as ownerless.
    FileDialogOwner _owner;
    std::vector<std::string> _delivered;
    FileDialogCallback _Collect()
    {
        return [this](const std::string& path) { _delivered.push_back(path); };
    }

private:
    std::string _savedPath;
};

TEST_F(FileDialogRun, ChosenPathArrivesOnThePollWithoutItsNewline)
{
    _Answer("zenity", "/data/my scene's.usda\n");
    OpenUsdFileDialog(_owner, _Collect());
    EXPECT_TRUE(IsFileDialogOpen());
    // The record shows that the program ran while nothing was polled, so the empty list below
    // proves that delivery waits for the poll.
    ASSERT_TRUE(_WaitFor([&] { return fs::exists(_Args("zenity")); }));
    EXPECT_TRUE(_delivered.empty()) << "delivered before a poll";
    EXPECT_EQ(_PollUntilClosed(_delivered), Arguments{"/data/my scene's.usda"});
    EXPECT_EQ(_RecordedArguments("zenity"),
              (Arguments{"--file-selection", "--title=Open USD File", "--file-filter=USD Files | *.usd *.usda *.usdc"}));
    EXPECT_FALSE(_RecordedArguments("kdialog")) << "kdialog must not run after zenity answered";
}

TEST_F(FileDialogRun, KdialogRunsOnlyWhenZenityCannotStart)
{
    struct Case {
        const char* name;
        std::optional<int> zenityStatus; // none: no zenity on PATH
        bool zenityExecutable;
        bool kdialogPresent;
        Arguments delivered;
        bool kdialogRuns;
    };
    const Case cases[] = {
        {"zenity missing", std::nullopt, true, true, {"/k/picked.usd"}, true},
        {"zenity not executable", 0, false, true, {"/k/picked.usd"}, true},
        {"zenity exits 127", 127, true, true, {"/k/picked.usd"}, true},
        {"cancelled in zenity", 1, true, true, {}, false},
        {"both missing", std::nullopt, true, false, {}, false},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty "bin" and without kdialog's old record; a record left by
        // the row before would look like a run in this one.
        fs::remove_all(_dir / "bin");
        fs::create_directory(_dir / "bin");
        fs::remove(_Args("kdialog"));
        if (c.zenityStatus) {
            _Answer("zenity", "/z/picked.usd", *c.zenityStatus);
            // Still present and readable, but the spawn fails without an execute bit, which must
            // count as not started.
            if (!c.zenityExecutable) {
                fs::permissions(_dir / "bin" / "zenity", fs::perms::owner_read | fs::perms::owner_write);
            }
        }
        if (c.kdialogPresent) {
            _Answer("kdialog", "/k/picked.usd\n");
        }
        _delivered.clear();
        OpenUsdFileDialog(_owner, _Collect());
        // The row with status 1 prints a path too, yet delivers nothing: output counts only with
        // exit code 0. With both programs missing, the dialog still finishes and frees the slot.
        EXPECT_EQ(_PollUntilClosed(_delivered), c.delivered) << c.name;
        EXPECT_EQ(_RecordedArguments("kdialog").has_value(), c.kdialogRuns) << c.name;
        if (c.kdialogRuns) {
            EXPECT_EQ(_RecordedArguments("kdialog"),
                      (Arguments{"--getopenfilename", ".", "USD Files (*.usd *.usda *.usdc)", "--title",
                                 "Open USD File"}))
                << c.name;
        }
    }
}

TEST_F(FileDialogRun, SecondDialogIsRefusedWhileOneIsOpen)
{
    // The fake holds the first dialog open until the file "go" appears, so the second request is
    // certain to meet a taken slot.
    _Fake("zenity", "while [ ! -e '" + (_dir / "go").string() + "' ]; do /bin/sleep 0.01; done\nprintf /first.usd\n");
    tavik::testing::LogRecorder log;
    OpenUsdFileDialog(_owner, _Collect());
    SaveUsdFileDialog(_owner, [](const std::string&) { ADD_FAILURE() << "the refused dialog's callback ran"; });
    const auto entries = log.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "A file dialog is already open");
    EXPECT_EQ(entries[0].level, logging::LogLevel::Warning);
    tavik::testing::WriteFile(_dir / "go", "");
    EXPECT_EQ(_PollUntilClosed(_delivered), Arguments{"/first.usd"});
    // The record leaves out the program name, so index 1 is the title; it shows that the first
    // request ran, not the refused one.
    EXPECT_EQ(_RecordedArguments("zenity")->at(1), "--title=Open USD File");
}

TEST_F(FileDialogRun, CancelEndsTheProgramWithSigtermAndDropsTheCallback)
{
    const fs::path pidFile = _dir / "pid";
    const fs::path signalFile = _dir / "signal";
    // The trap is set before the pid file appears, so a signal sent once the pid is known is
    // recorded. The shell runs a trap only between commands, hence many short sleeps instead of
    // one long one.
    _Fake("zenity", "trap 'echo TERM > \"" + signalFile.string() + "\"; exit 143' TERM\n"
                    "echo $$ > '" + pidFile.string() + ".tmp'; /bin/mv '" + pidFile.string() + ".tmp' '" +
                        pidFile.string() + "'\n"
                    // Bounded, so that a failing run leaves no program behind for long.
                    "i=0; while [ $i -lt 500 ]; do /bin/sleep 0.01; i=$((i+1)); done\n");
    _Answer("kdialog", "/k/never.usd");
    // An editor that ignores SIGTERM itself still gets its dialog program to
    // take it: an ignored signal would otherwise pass to the program.
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    OpenUsdFileDialog(_owner, _Collect());
    const bool started = _WaitFor([&] { return fs::exists(pidFile); });
    // Restored only after the pid file exists, because the spawn happens on the dialog thread at
    // some time after the open call returns, and before the assertion, which may leave the test.
    std::signal(SIGTERM, previous);
    ASSERT_TRUE(started);
    // stoi stops at the newline that echo wrote after the number.
    const pid_t pid = std::stoi(tavik::testing::ReadFile(pidFile));
    CancelFileDialogs();
    EXPECT_FALSE(IsFileDialogOpen());
    ASSERT_TRUE(_WaitFor([&] { return fs::exists(signalFile); })) << "no SIGTERM reached the program";
    EXPECT_EQ(tavik::testing::ReadFile(signalFile), "TERM\n");
    // Reaped by the dialog thread: no zombie is left behind.
    EXPECT_TRUE(_WaitFor([&] { return kill(pid, 0) != 0 && errno == ESRCH; }));
    // The cancel already emptied the slot, so this poll finds nothing to deliver.
    PollFileDialogs();
    EXPECT_TRUE(_delivered.empty());
    EXPECT_FALSE(_RecordedArguments("kdialog")) << "a cancelled dialog started kdialog";
}

TEST_F(FileDialogRun, CancelRightAfterTheStartLeavesNoProgramRunning)
{
    // The cancel comes before the dialog thread knows a pid: the thread then
    // starts nothing, or ends the program as soon as it has started it.
    const fs::path pidFile = _dir / "pid";
    _Fake("zenity", "echo $$ > '" + pidFile.string() + ".tmp'; /bin/mv '" + pidFile.string() + ".tmp' '" +
                        pidFile.string() + "'\n"
                        "i=0; while [ $i -lt 500 ]; do /bin/sleep 0.01; i=$((i+1)); done\necho /late.usd\n");
    _Answer("kdialog", "/k/never.usd");
    // How the cancel and the spawn interleave varies from run to run, so several rounds give both
    // orders a chance.
    for (int round = 0; round < 5; ++round) {
        // A pid file from the round before would be taken for this round's program.
        fs::remove(pidFile);
        OpenUsdFileDialog(_owner, _Collect());
        CancelFileDialogs();
        EXPECT_FALSE(IsFileDialogOpen());
        // Either it never got as far as writing its pid, or it is gone well
        // before its own five seconds are up.
        std::this_thread::sleep_for(200ms);
        if (fs::exists(pidFile)) {
            const pid_t pid = std::stoi(tavik::testing::ReadFile(pidFile));
            // Signal 0 only probes. ESRCH means that the process is gone and reaped, since a
            // zombie would still be found. The limit of 2 s stays below the script's 500 sleeps of
            // 0.01 s, so a program that merely ran to its end does not pass.
            EXPECT_TRUE(_WaitFor([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, 2s)) << "round " << round;
        }
    }
    PollFileDialogs();
    EXPECT_TRUE(_delivered.empty());
    EXPECT_FALSE(_RecordedArguments("kdialog"));
}

TEST_F(FileDialogRun, ResultForADestroyedOwnerIsDropped)
{
    _Answer("zenity", "/late.usd");
    bool called = false;
    {
        // The inner scope destroys the owner, and with it the token, before the first poll; the
        // dialog itself goes on and keeps the slot until that poll finds it done.
        FileDialogOwner owner;
        OpenUsdFileDialog(owner, [&called](const std::string&) { called = true; });
    }
    _PollUntilClosed(_delivered);
    EXPECT_FALSE(called);
}

TEST_F(FileDialogRun, PythonSaveAddsPyOnlyToNamesWithoutExtension)
{
    // std::filesystem takes the leading dot of ".profile" as part of the name, not as an
    // extension, so it gets ".py" as well.
    const std::pair<const char*, const char*> cases[] = {
        {"/s/notes", "/s/notes.py"}, {"/s/.profile", "/s/.profile.py"}, {"/s/notes.txt", "/s/notes.txt"}};
    for (const auto& [answer, expected] : cases) {
        _Answer("zenity", answer);
        _delivered.clear();
        SavePythonFileDialog(_owner, "-scripts", _Collect());
        EXPECT_EQ(_PollUntilClosed(_delivered), Arguments{expected}) << answer;
    }
    // Each run replaces the record, so this is the last case's. The relative "-scripts" arrives
    // absolute.
    EXPECT_EQ(_RecordedArguments("zenity"),
              (Arguments{"--file-selection", "--title=Save Python Script", "--save", "--confirm-overwrite",
                         "--filename=" + (fs::current_path() / "-scripts").string(),
                         "--file-filter=Python Scripts | *.py"}));
}

TEST_F(FileDialogRun, OpenWithSystemStartsXdgOpenWithThePath)
{
    // "bin" is still empty here, so the start itself fails.
    EXPECT_FALSE(OpenWithSystem("/etc/hostname")) << "no xdg-open on PATH";
    _Fake("xdg-open", "exit 0\n");
    EXPECT_TRUE(OpenWithSystem("/home/u/settings.json"));
    // True says only that the program started, so its record has to be waited for.
    ASSERT_TRUE(_WaitFor([&] { return _RecordedArguments("xdg-open").has_value(); }));
    EXPECT_EQ(_RecordedArguments("xdg-open"), Arguments{"/home/u/settings.json"});
    // Without this the next wait would end at once on the first call's record.
    fs::remove(_Args("xdg-open"));
    EXPECT_TRUE(OpenWithSystem("-settings.json"));
    ASSERT_TRUE(_WaitFor([&] { return _RecordedArguments("xdg-open").has_value(); }));
    EXPECT_EQ(_RecordedArguments("xdg-open"), Arguments{(fs::current_path() / "-settings.json").string()});
}

} // namespace
} // namespace tavik::ui
