#pragma once
// Sets or clears environment variables for one scope and restores what they
// were, in reverse order, when the scope ends. The delegate's tests (vyncore,
// Hydra layer, entry) use only this for the environment. Header-only; target
// vyncore_test_files.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyncore::test {

class ScopedEnvironment final {
public:
    ScopedEnvironment() = default;
    // One variable for the scope: `value` null clears it.
    ScopedEnvironment(const char* name, const char* value)
    {
        Set(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first, it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first);
            }
        }
    }

    void Set(const char* name, std::optional<std::string> value)
    {
        const char* old = std::getenv(name);
        _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> _saved;
};

} // namespace vyncore::test
