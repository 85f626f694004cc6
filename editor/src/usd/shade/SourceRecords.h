#pragma once

// Internal to the access layer: connection sources as the tuples the schema
// helpers exchange, (source prim path, name, type as int, type name). Include
// only from the layer's .cpp files; GIL held.

#include "usd/PythonBridge.h"
#include "usd/shade/Types.h"

namespace tavik::usd::detail {

inline bp::tuple ConnectionSourceRecord(const shade::ConnectionSourceInfo& source)
{
    return bp::make_tuple(source.sourcePrimPath, source.sourceName, int(source.sourceType),
                                       source.typeName);
}

inline shade::ConnectionSourceInfo ConnectionSourceFromRecord(const bp::object& record)
{
    return shade::ConnectionSourceInfo{
        Extract<pxr::SdfPath>(record[0], "ConnectionSourceInfo"),
        Extract<pxr::TfToken>(record[1], "ConnectionSourceInfo"),
        shade::AttributeType(Extract<int>(record[2], "ConnectionSourceInfo")),
        Extract<pxr::SdfValueTypeName>(record[3], "ConnectionSourceInfo"),
    };
}

} // namespace tavik::usd::detail
