/*
 * Drives the process-wide Logger and compares its three outputs: the standard-error line, the
 * log-file line and the kept entry. The store can't be reset and the log file is shared, so tests
 * note the next sequence number before logging and look in the file only for text carrying this
 * run's marker. Filling the store past its limit happens in a child process, and the last test
 * checks ordering with two threads logging at once.
 */
#include "logging/Logger.h"

#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tavik::logging::LogEntry;
using tavik::logging::Logger;
using tavik::logging::LogLevel;

namespace {

// The largest value is never below the next sequence number, so CopyEntriesSince returns early
// without copying anything. The result is the number that the next logged message will get.
std::uint64_t NextSequence()
{
    std::vector<LogEntry> ignored;
    return Logger::CopyEntriesSince(std::numeric_limits<std::uint64_t>::max(), ignored);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline, and a final newline adds no empty last element: "a\n\nb\n" gives
    // "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The log file is shared with every other program of this user and outlives
// every run, so the tests only append lines marked for this run and never
// remove it. The process id alone is not enough: an old run may have had it.
const std::string& RunTag()
{
    // Built once per process, so all markers of a run agree. A child that starts the test program
    // afresh draws its own tag.
    static const std::string tag = [] {
        std::random_device random;
        std::ostringstream text;
        text << ::getpid() << '-' << std::hex << random() << random();
        return text.str();
    }();
    return tag;
}

std::string Marker(const std::string& what)
{
    return "logger-test " + RunTag() + " " + what;
}

bool LogFileIsOurs()
{
    struct stat status {};
    // lstat looks at the path itself, so a symbolic link counts as not ours whatever it points to.
    return ::lstat(Logger::LogFilePath().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid();
}

} // namespace

TEST(Logger, LogFileIsFixedInTmp)
{
    EXPECT_EQ(Logger::LogFilePath(), std::filesystem::path("/tmp/TavikZuro.log"));
}

TEST(Logger, EachLevelWritesItsPrefixToBothOutputsAndKeepsThePlainText)
{
    struct Case {
        LogLevel level;
        std::string prefix;
    };
    // The last case casts 7, a value outside the three levels. It must get no prefix, yet be kept
    // in the entry as given.
    const Case cases[] = {
        {LogLevel::Info, ""},
        {LogLevel::Warning, "[warning] "},
        {LogLevel::Error, "[error] "},
        {static_cast<LogLevel>(7), ""},
    };
    for (const Case& c : cases) {
        // The level number keeps the four texts distinct, so the search in the file can't succeed
        // on a line from another case.
        const std::string text = Marker("level " + std::to_string(static_cast<int>(c.level)));
        const std::uint64_t before = NextSequence();
        ::testing::internal::CaptureStderr();
        Logger::Log(text, c.level);
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(err, c.prefix + text + "\n");
        std::vector<LogEntry> kept;
        // An entry takes the current number and then advances it: if before is 12, the message is
        // entry 12 and the call returns 13.
        EXPECT_EQ(Logger::CopyEntriesSince(before, kept), before + 1);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].sequence, before);
        EXPECT_EQ(kept[0].level, c.level);
        EXPECT_EQ(kept[0].text, text);

        ASSERT_TRUE(LogFileIsOurs()) << "the log file should have been created as a regular file of this user";
        const std::vector<std::string> fileLines = SplitLines(tavik::testing::ReadFile(Logger::LogFilePath()));
        // Other programs may append to the same file at any time, so the line is searched for
        // anywhere rather than expected last.
        EXPECT_NE(std::find(fileLines.begin(), fileLines.end(), c.prefix + text), fileLines.end());
    }
}

TEST(Logger, EmptyTextLogsTheBarePrefix)
{
    ::testing::internal::CaptureStderr();
    Logger::Log("", LogLevel::Error);
    Logger::Log("", LogLevel::Info);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[error] \n\n");
}

TEST(Logger, CopyEntriesSinceAppendsAndReportsTheNextSequence)
{
    const std::uint64_t first = NextSequence();
    ::testing::internal::CaptureStderr();
    Logger::Log(Marker("a"), LogLevel::Info);
    Logger::Log(Marker("b"), LogLevel::Info);
    ::testing::internal::GetCapturedStderr();
    // The two messages take first and first + 1. Asking from first + 1 therefore copies only "b".
    const std::uint64_t next = first + 2;

    // The vector starts with one entry, to show that copies are added behind existing content.
    std::vector<LogEntry> out(1);
    out[0].text = "kept from before";
    EXPECT_EQ(Logger::CopyEntriesSince(first + 1, out), next);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "kept from before");
    EXPECT_EQ(out[1].text, Marker("b"));

    std::vector<LogEntry> none;
    EXPECT_EQ(Logger::CopyEntriesSince(next, none), next);
    // A number beyond the next one counts as up to date; the real next number is returned, not the
    // one passed in.
    EXPECT_EQ(Logger::CopyEntriesSince(next + 100, none), next);
    EXPECT_TRUE(none.empty());
}

namespace {

// Runs in a child process (below): logs 5001 messages while no file
// descriptor is free, so every open of the log file fails and is skipped as
// the logger skips any file it cannot open. Returns the child's exit code, 0
// when the store kept the newest 5000 entries, standard error got every line
// and the log file none; the verdict goes to the original standard error.
int LogBulkWithTheLogFileOutOfReach()
{
    const tavik::testing::TempDirectory dir;
    const std::filesystem::path errPath = dir / "stderr";
    // Keeps the original standard error reachable while descriptor 2 points to the file; the
    // verdict has to go there for the parent to match it.
    const int report = ::dup(STDERR_FILENO);
    const int errFile = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (report < 0 || errFile < 0 || ::dup2(errFile, STDERR_FILENO) < 0) {
        // Exit code 2 means that the setup failed, as opposed to 1 for a check that did.
        return 2;
    }
    ::close(errFile);

    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t saved = limit.rlim_cur;
    // open returns the lowest free number, so every descriptor below it is in use. If it is 5, a
    // limit of 5 allows only 0 to 4, all taken, and any further open fails.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    if (lowestFree < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 2;
    }
    const std::uint64_t first = NextSequence();
    // The loop includes 5000 and so logs 5001 messages, one more than is kept: exactly "bulk 0"
    // must drop out.
    for (int i = 0; i <= 5000; ++i) {
        Logger::Log(Marker("bulk " + std::to_string(i)), LogLevel::Info);
    }
    // The limit must be restored before the files are read below, since reading them needs a free
    // descriptor.
    limit.rlim_cur = saved;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::dup2(report, STDERR_FILENO);
    ::close(report);

    std::vector<std::string> faults;
    std::vector<LogEntry> all;
    const std::uint64_t next = Logger::CopyEntriesSince(0, all);
    if (next != first + 5001) {
        faults.push_back("next sequence " + std::to_string(next) + ", expected " + std::to_string(first + 5001));
    }
    // The size is compared first, so front() and back() are never reached on an empty vector; the
    // check of errLines below relies on the same order.
    if (all.size() != 5000 || all.front().sequence != first + 1 || all.front().text != Marker("bulk 1") ||
        all.back().sequence != first + 5000 || all.back().text != Marker("bulk 5000")) {
        faults.push_back("kept " + std::to_string(all.size()) + " entries, not the sequences 1 to 5000 of the bulk");
    }
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].sequence != all[i - 1].sequence + 1) {
            faults.push_back("sequences not consecutive at " + std::to_string(i));
            break;
        }
    }
    const std::vector<std::string> errLines = SplitLines(tavik::testing::ReadFile(errPath));
    if (errLines.size() != 5001 || errLines.front() != Marker("bulk 0") || errLines.back() != Marker("bulk 5000")) {
        faults.push_back("standard error got " + std::to_string(errLines.size()) + " lines, expected the 5001 messages");
    }
    for (const std::string& line : SplitLines(tavik::testing::ReadFile(Logger::LogFilePath()))) {
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        if (line.rfind(Marker("bulk "), 0) == 0) {
            faults.push_back("the log file got a line although it could not be opened: " + line);
            break;
        }
    }
    for (const std::string& fault : faults) {
        std::fprintf(stderr, "fault: %s\n", fault.c_str());
    }
    // The first of these texts is the one EXPECT_EXIT looks for, so the two must change together.
    std::fprintf(stderr, faults.empty() ? "bulk: kept as expected\n" : "bulk: faults found\n");
    return faults.empty() ? 0 : 1;
}

} // namespace

// The limit needs thousands of messages; in the user's real log they would
// pile up on every run, so they are logged in a child that cannot open it.
TEST(LoggerDeathTest, KeepsOnlyTheNewest5000EntriesAndSkipsALogFileItCannotOpen)
{
    // The threadsafe style starts the test program anew for the child, so its store begins without
    // the entries of the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child with the returned code without running static destructors or exit
    // handlers. Both the code 0 and the text are required.
    EXPECT_EXIT(std::_Exit(LogBulkWithTheLogFileOutOfReach()), ::testing::ExitedWithCode(0), "bulk: kept as expected");
}

TEST(Logger, TwoThreadsProduceWholeLinesInOrderOfTheLock)
{
    constexpr int kPerThread = 300;
    const std::uint64_t first = NextSequence();
    const std::string tag = Marker("thread");
    ::testing::internal::CaptureStderr();
    auto writer = [&](char name) {
        for (int i = 0; i < kPerThread; ++i) {
            // The 60 repeated letters at the end make a line broken up by the other thread easy to
            // recognise.
            Logger::Log(tag + " " + name + " " + std::to_string(i) + " " + std::string(60, name), LogLevel::Warning);
        }
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    const std::vector<std::string> errLines = SplitLines(::testing::internal::GetCapturedStderr());

    std::vector<LogEntry> kept;
    Logger::CopyEntriesSince(first, kept);
    // Two threads with 300 messages each give 600 entries, well below the 5000 kept, so none has
    // been dropped.
    ASSERT_EQ(kept.size(), 2u * kPerThread);
    ASSERT_EQ(errLines.size(), kept.size());
    // One counter per thread: the threads may interleave freely, but each thread's own messages
    // must appear as 0, 1, 2 and so on.
    int nextOf[2] = {0, 0};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // stderr shows the messages in the order the store numbered them.
        EXPECT_EQ(errLines[i], "[warning] " + kept[i].text);
        EXPECT_EQ(kept[i].sequence, first + i);
        // The letter follows the tag and one space, hence the offset of tag.size() + 1.
        const char name = kept[i].text[tag.size() + 1];
        ASSERT_TRUE(name == 'A' || name == 'B') << kept[i].text;
        const int index = name - 'A';
        EXPECT_EQ(kept[i].text, tag + " " + name + " " + std::to_string(nextOf[index]) + " " + std::string(60, name));
        ++nextOf[index];
    }

    ASSERT_TRUE(LogFileIsOurs());
    int fileLines = 0;
    for (const std::string& line : SplitLines(tavik::testing::ReadFile(Logger::LogFilePath()))) {
        if (line.rfind("[warning] " + tag, 0) == 0) {
            ++fileLines;
            // "[warning] " is 10 characters long, so the letter sits 10 places further along than
            // in the kept text.
            const char name = line[10 + tag.size() + 1];
            // The last 61 characters are a space and the 60 letters; a line cut short or mixed
            // with the other thread's would differ here.
            EXPECT_EQ(line.substr(line.size() - 61), " " + std::string(60, name)) << line;
        }
    }
    EXPECT_EQ(fileLines, 2 * kPerThread);
}
