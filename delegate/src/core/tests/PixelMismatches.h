#pragma once
// Per-pixel checks of the delegate's image tests collected into one result:
// one wrong frame fails with one line (how many checks failed, of how many,
// and the first few pixels) instead of a line per pixel. Header-only; target
// vyncore_test_files.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vyncore::test {

class PixelMismatches {
public:
    // Pixels named in the failure message; the rest are only counted.
    static constexpr int kNamed = 5;

    // Records one pixel's check; `what` (built only for a mismatch) says
    // what was expected and seen.
    template <typename Describe>
    void check(bool ok, int x, int y, const Describe& what)
    {
        ++_checked;
        if (ok) {
            return;
        }
        if (++_wrong <= kNamed) {
            std::ostringstream line;
            line << "(" << x << ", " << y << ") ";
            what(line);
            _first.push_back(line.str());
        }
    }
    void check(bool ok, int x, int y)
    {
        check(ok, x, y, [](std::ostream&) {});
    }

    int wrong() const { return _wrong; }
    int checked() const { return _checked; }

    // Success when every checked pixel was right.
    ::testing::AssertionResult none() const
    {
        if (_wrong == 0) {
            return ::testing::AssertionSuccess();
        }
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << _wrong << " of " << _checked << " pixel checks failed; first:";
        for (const std::string& line : _first) {
            failure << " " << line << ";";
        }
        return failure;
    }

private:
    int _checked = 0;
    int _wrong = 0;
    std::vector<std::string> _first;
};

} // namespace vyncore::test
