/*
 * Runs AppendToLogFile against real files: first creating, appending and recreating, then the
 * targets it must refuse, such as links, FIFOs, folders and files of another user. Each test
 * builds its target in a TempDirectory of its own, so the tests share no state and can run in any
 * order. Where a refused call could have reached another file or a reader, the test checks that
 * side too, because a false return alone doesn't prove that nothing was written.
 */
#include "logging/LogFile.h"

#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tavik::logging::AppendToLogFile;
using tavik::testing::ReadFile;
using tavik::testing::TempDirectory;
using tavik::testing::WriteFile;

TEST(LogFile, CreatesPrivateFileAndAppendsToIt)
{
    TempDirectory dir;
    const auto path = dir / "TavikZuro.log";
    ASSERT_TRUE(AppendToLogFile(path, "one\n"));
    ASSERT_TRUE(AppendToLogFile(path, "two\n"));
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file-type bits that st_mode also carries. The usual umasks, such as 022
    // or 077, take nothing away from 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(LogFile, KeepsEarlierContentAndRecreatesARemovedFile)
{
    TempDirectory dir;
    const auto path = dir / "TavikZuro.log";
    WriteFile(path, "earlier run\n");
    ASSERT_TRUE(AppendToLogFile(path, "new\n"));
    EXPECT_EQ(ReadFile(path), "earlier run\nnew\n");

    // Each call opens the path anew, so a file removed between two calls is simply created again.
    // A descriptor kept open would go on writing to the removed file.
    std::filesystem::remove(path);
    ASSERT_TRUE(AppendToLogFile(path, "after removal\n"));
    EXPECT_EQ(ReadFile(path), "after removal\n");
}

TEST(LogFile, RefusesAPlantedSymbolicLink)
{
    TempDirectory dir;
    const auto victim = dir / "victim";
    WriteFile(victim, "precious\n");
    const auto path = dir / "TavikZuro.log";
    std::filesystem::create_symlink(victim, path);
    // O_NOFOLLOW makes the open itself fail when the last path component is a symbolic link, so
    // there is no descriptor to write to.
    EXPECT_FALSE(AppendToLogFile(path, "attack\n"));
    EXPECT_EQ(ReadFile(victim), "precious\n");

    // With a dangling link, O_CREAT could create the link's target if the link were followed; the
    // last check shows that no such file appeared.
    const auto dangling = dir / "dangling.log";
    std::filesystem::create_symlink(dir / "not-yet-there", dangling);
    EXPECT_FALSE(AppendToLogFile(dangling, "attack\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "not-yet-there"));
}

TEST(LogFile, RefusesAHardLinkToAnotherFileOfTheUser)
{
    // Where hard links to other users' files are allowed, anyone can plant a
    // link named like the log to a file of ours; it is regular and ours, but
    // the log must not be appended to it.
    TempDirectory dir;
    const auto victim = dir / "victim";
    WriteFile(victim, "precious\n");
    const auto path = dir / "TavikZuro.log";
    // Both names now share one inode with a link count of 2. The type and owner checks pass, and
    // only st_nlink == 1 turns the file down.
    std::filesystem::create_hard_link(victim, path);
    EXPECT_FALSE(AppendToLogFile(path, "attack\n"));
    EXPECT_EQ(ReadFile(victim), "precious\n");
}

TEST(LogFile, RefusesAFifoWithoutBlockingAndAFolder)
{
    TempDirectory dir;
    const auto fifo = dir / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With no reader, a non-blocking open for writing fails at once; without O_NONBLOCK this line
    // would hang the test.
    EXPECT_FALSE(AppendToLogFile(fifo, "line\n"));
    std::filesystem::create_directory(dir / "folder.log");
    EXPECT_FALSE(AppendToLogFile(dir / "folder.log", "line\n"));
}

TEST(LogFile, RefusesAFifoThatSomeoneReads)
{
    // With a reader at the other end the open succeeds; only the file-type
    // check keeps the log lines from going to whoever listens.
    TempDirectory dir;
    const auto fifo = dir / "TavikZuro.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the read end without blocking succeeds before any writer exists, and keeps the read
    // below from waiting.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(AppendToLogFile(fifo, "secret\n"));
    char buffer[16];
    // With no data and no writer left, read returns 0. A line that got through would give a
    // positive count, 7 for "secret\n".
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the line reached the reader";
    ::close(reader);
}

TEST(LogFile, RefusesAFileOwnedBySomeoneElse)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    TempDirectory dir;
    const auto path = dir / "TavikZuro.log";
    WriteFile(path, "theirs\n");
    ::chmod(path.c_str(), 0666);
    // The owner changes only after the content is written. The file stays regular with one link,
    // so the owner check alone decides.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(AppendToLogFile(path, "mine\n"));
    EXPECT_EQ(ReadFile(path), "theirs\n");
}

TEST(LogFile, MissingFolderIsSkipped)
{
    TempDirectory dir;
    // O_CREAT makes the file but not its parent folder, so the open fails and the call returns
    // false.
    EXPECT_FALSE(AppendToLogFile(dir / "missing" / "TavikZuro.log", "line\n"));
}
