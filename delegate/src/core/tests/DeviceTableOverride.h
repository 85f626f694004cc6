#pragma once
// While alive, lets a test replace entries of a context's device table (to
// make the driver fail, to record what the core hands it, or to enforce a
// limit the software device does not); the original table comes back on
// destruction. Overrides of one context nest: each brings back the table it
// found, so they end in the reverse order of their start.

#include "Context.h"

namespace vyncore::testing {

class DeviceTableOverride {
public:
    // The table is a non-const member of the context; vk() hands it out const.
    explicit DeviceTableOverride(const Context& context)
        : _table(const_cast<VolkDeviceTable&>(context.vk())), _saved(_table)
    {
    }
    DeviceTableOverride(const DeviceTableOverride&) = delete;
    DeviceTableOverride& operator=(const DeviceTableOverride&) = delete;
    ~DeviceTableOverride() { _table = _saved; }

    VolkDeviceTable& table() { return _table; }
    // The entries as they were before the override.
    const VolkDeviceTable& original() const { return _saved; }

private:
    VolkDeviceTable& _table;
    VolkDeviceTable _saved;
};

} // namespace vyncore::testing
