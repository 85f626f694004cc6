#pragma once

#include "usd/Stage.h"

#include "usd/PythonObject.h"

#include <vector>

namespace tavik::usd {

// A cache of open stages (UsdStageCache), shared with Python: a stage a
// script puts in the editor's cache is found here, and the other way round.
class StageCache {
public:
    // A stage's key in one cache (UsdStageCache::Id).
    class Id {
    public:
        Id() = default;
        static Id FromLongInt(long value) { return Id(value); }
        long ToLongInt() const { return _value; }
        bool IsValid() const { return _value != -1; }
        friend bool operator==(Id a, Id b) { return a._value == b._value; }

    private:
        explicit Id(long value) : _value(value) {}
        long _value = -1;
    };

    // A new, empty cache of our own; it holds its stages alive (a Python
    // handle on a stage that some cache holds does not), and its last
    // handle gives them back at once.
    StageCache();
    explicit StageCache(PythonObject object) : _object(std::move(object)) {}

    Id Insert(const Stage& stage) const;
    Stage Find(Id id) const;
    bool Contains(const Stage& stage) const;
    bool Contains(Id id) const;
    Id GetId(const Stage& stage) const;
    bool Erase(Id id) const;
    bool Erase(const Stage& stage) const;
    void Clear() const;
    std::size_t Size() const;
    std::vector<Stage> GetAllStages() const;

private:
    PythonObject _object;
};

namespace utils {

// The process-wide cache of OpenUSD's utilities (UsdUtilsStageCache::Get()),
// the one scripts reach with UsdUtils.StageCache.Get().
class StageCache {
public:
    StageCache() = delete;
    static usd::StageCache Get();
};

} // namespace utils

} // namespace tavik::usd
