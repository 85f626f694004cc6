// The main of every test program: the cases run in a child process (this
// program again), which notes each case it starts and ends in a progress
// file. When the child dies inside a case (a crash in a driver, in OpenGL or
// in Python, or a test that ends the process), the case is reported by name
// and the cases it had not reached run in a new child, so one crash hides no
// other result. A green run costs one extra process start.
//
// TAVIK_TEST_IN_PROCESS=1 runs the cases in this process (for a debugger).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kProgressVariable = "TAVIK_TEST_PROGRESS";

// Appends "start <case>" and "end <case>" lines; written unbuffered, so the
// lines before a crash are in the file.
class ProgressWriter final : public ::testing::EmptyTestEventListener {
public:
    explicit ProgressWriter(int fd) : _fd(fd) {}

    void OnTestStart(const ::testing::TestInfo& test) override { _Write("start", test); }
    void OnTestEnd(const ::testing::TestInfo& test) override { _Write("end", test); }

private:
    void _Write(const char* what, const ::testing::TestInfo& test) const
    {
        const std::string line = std::string(what) + " " + test.test_suite_name() + "." + test.name() + "\n";
        // A short write only loses progress lines; the run itself goes on.
        [[maybe_unused]] const ssize_t written = ::write(_fd, line.data(), line.size());
    }

    int _fd;
};

int RunHere(int argc, char** argv, bool noteProgress)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* progress = std::getenv(kProgressVariable);
    if (noteProgress && progress) {
        const int fd = ::open(progress, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "tests: cannot open the progress file %s: %s\n", progress, std::strerror(errno));
            return 1;
        }
        ::testing::UnitTest::GetInstance()->listeners().Append(new ProgressWriter(fd));
    }
    return RUN_ALL_TESTS();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Arguments after which the program only lists, explains or is a death
// test's own child: those run here.
bool RunsHere(int argc, char** argv)
{
    const char* inProcess = std::getenv("TAVIK_TEST_IN_PROCESS");
    if (inProcess && std::string_view(inProcess) == "1") {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (StartsWith(arg, "--gtest_list_tests") || StartsWith(arg, "--gtest_internal_") || arg == "--help" ||
            arg == "-h" || arg == "-?" || StartsWith(arg, "--gtest_help")) {
            return true;
        }
    }
    return false;
}

// The cases a child started and ended, read back from its progress file.
struct Progress {
    std::vector<std::string> ended;
    std::string unfinished; // the case it died in, if any
};

Progress ReadProgress(const std::string& path)
{
    Progress progress;
    std::multiset<std::string> open;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (StartsWith(line, "start ")) {
            open.insert(line.substr(6));
        } else if (StartsWith(line, "end ")) {
            const std::string name = line.substr(4);
            if (auto it = open.find(name); it != open.end()) {
                open.erase(it);
            }
            progress.ended.push_back(name);
        }
    }
    if (!open.empty()) {
        progress.unfinished = *open.begin();
    }
    return progress;
}

// The user's filter with the given cases taken out ("positive-negative").
std::string FilterWithout(const std::string& filter, const std::vector<std::string>& excluded)
{
    if (excluded.empty()) {
        return filter;
    }
    const std::size_t dash = filter.find('-');
    std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    if (positive.empty()) {
        positive = "*";
    }
    for (const std::string& name : excluded) {
        negative += (negative.empty() ? "" : ":") + name;
    }
    return positive + "-" + negative;
}

std::string Describe(int status)
{
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Runs this program once more on `filter`; the wait status, or -1 when it
// could not start.
int RunChild(int argc, char** argv, const std::string& filter, const std::string& progressPath)
{
    std::vector<std::string> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!StartsWith(argv[i], "--gtest_filter=")) {
            args.emplace_back(argv[i]);
        }
    }
    if (!filter.empty()) {
        args.push_back("--gtest_filter=" + filter);
    }
    std::vector<std::string> env{std::string(kProgressVariable) + "=" + progressPath};
    for (char** e = environ; *e; ++e) {
        if (!StartsWith(*e, std::string(kProgressVariable) + "=")) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argp.data(), envp.data());
        error != 0) {
        std::fprintf(stderr, "tests: cannot start the cases in a child process: %s\n", std::strerror(error));
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

int Supervise(int argc, char** argv)
{
    std::string filter;
    if (const char* fromEnvironment = std::getenv("GTEST_FILTER")) {
        filter = fromEnvironment;
    }
    for (int i = 1; i < argc; ++i) {
        if (StartsWith(argv[i], "--gtest_filter=")) {
            filter = argv[i] + std::strlen("--gtest_filter=");
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string progressPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavik-test-progress-XXXXXX";
    const int fd = ::mkstemp(progressPath.data());
    if (fd < 0) {
        std::fprintf(stderr, "tests: cannot make a progress file in %s: %s\n", tmp ? tmp : "/tmp",
                     std::strerror(errno));
        return 1;
    }
    ::close(fd);

    std::vector<std::string> excluded;
    std::vector<std::string> crashed;
    bool failed = false;
    for (;;) {
        if (::truncate(progressPath.c_str(), 0) != 0) {
            std::fprintf(stderr, "tests: cannot empty the progress file %s\n", progressPath.c_str());
            failed = true;
            break;
        }
        const int status = RunChild(argc, argv, FilterWithout(filter, excluded), progressPath);
        if (status < 0) {
            failed = true;
            break;
        }
        const Progress progress = ReadProgress(progressPath);
        const bool exited = WIFEXITED(status);
        if (progress.unfinished.empty()) {
            if (!exited || WEXITSTATUS(status) != 0) {
                failed = true;
            }
            if (!exited || WEXITSTATUS(status) > 1) {
                // Outside every case: in a global set-up or at exit.
                std::printf("[  CRASHED ] the test program, outside any case: %s\n", Describe(status).c_str());
            }
            break;
        }
        failed = true;
        crashed.push_back(progress.unfinished);
        std::printf("[  CRASHED ] %s: %s inside the case\n", progress.unfinished.c_str(), Describe(status).c_str());
        excluded.insert(excluded.end(), progress.ended.begin(), progress.ended.end());
        excluded.push_back(progress.unfinished);
        std::printf("[  CRASHED ] the cases after it run in a new process\n");
        std::fflush(stdout);
    }
    ::unlink(progressPath.c_str());
    if (!crashed.empty()) {
        std::printf("[  CRASHED ] %zu case(s) ended their process:", crashed.size());
        for (const std::string& name : crashed) {
            std::printf(" %s", name.c_str());
        }
        std::printf("\n");
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv(kProgressVariable) || RunsHere(argc, argv)) {
        return RunHere(argc, argv, !RunsHere(argc, argv));
    }
    return Supervise(argc, argv);
}
