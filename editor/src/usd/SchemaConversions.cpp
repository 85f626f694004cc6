/*
 * Carries enum values and time codes between Python and C++, and holds the Python source of the
 * helpers for bulk transforms, connection records and material sources. The C++ functions look a
 * helper up by name and call it with Python objects, so an enum crosses as a plain int in both
 * directions. A connection record is a tuple of source path, source name, source type as int and
 * type name, and the helpers that write and read it rely on that order.
 */
#include "usd/SchemaConversions.h"

namespace tavik::usd::detail {

namespace {

// Bulk and record work of the schema classes: each runs as one Python call.
constexpr char kSchemaHelperSource[] = R"PY(
from pxr import Usd, UsdGeom, UsdShade, Sdf, Vt

def _enum_int(value):
    number = getattr(value, "value", None)
    return int(value if number is None else number)

def _enum_from_int(enum_type, value):
    values = getattr(enum_type, "values", None)
    if isinstance(values, dict):
        return values[value]
    for item in enum_type.allValues:
        if item.value == value:
            return item
    raise ValueError("no value %d in %s" % (value, enum_type.__name__))

def _world_transforms(cache, stage, paths):
    get_prim = stage.GetPrimAtPath
    prims = [get_prim(path) for path in paths]
    for path, prim in zip(paths, prims):
        if not prim:
            raise RuntimeError("XformCache: no prim at path " + str(path))
    world = cache.GetLocalToWorldTransform
    return Vt.Matrix4dArray([world(prim) for prim in prims])

def _source_record(info):
    return (info.source.GetPath(), info.sourceName, _enum_int(info.sourceType), info.typeName)

def _connected_sources(port):
    sources, invalid = UsdShade.ConnectableAPI.GetConnectedSources(port)
    return ([_source_record(s) for s in sources], list(invalid))

def _source_info(stage, record):
    path, name, source_type, type_name = record
    source = UsdShade.ConnectableAPI(stage.GetPrimAtPath(path))
    return UsdShade.ConnectionSourceInfo(source, name, _enum_from_int(UsdShade.AttributeType, source_type), type_name)

def _connect_to_source(port, record, modification):
    info = _source_info(port.GetPrim().GetStage(), record)
    return port.ConnectToSource(info, _enum_from_int(UsdShade.ConnectionModification, modification))

def _set_connected_sources(port, records):
    stage = port.GetPrim().GetStage()
    return port.SetConnectedSources([_source_info(stage, r) for r in records])

def _compute_source(material, output, contexts):
    # The first render context with an output of its own wins, the universal
    # one is the fallback, as OpenUSD's C++ context lists do.
    for context in contexts:
        if context and getattr(material, "Get" + output + "Output")(context):
            shader, name, kind = getattr(material, "Compute" + output + "Source")(context)
            if shader:
                return (shader, name, _enum_int(kind))
    shader, name, kind = getattr(material, "Compute" + output + "Source")("")
    return (shader, name, _enum_int(kind))
)PY";

} // namespace

// The name must match a function in the source above exactly: the lookup is by string, so a typo
// shows up only at run time.
const bp::object& SchemaHelper(const char* name)
{
    return HelperFrom(kSchemaHelperSource, "<tavik-usd-schemas>", name);
}

// The helper reads the object's value attribute when there is one and converts the object itself
// otherwise, so both styles of Python enum give an int.
int EnumToInt(const bp::object& value) { return bp::extract<int>(SchemaHelper("_enum_int")(value))(); }

// Uses the class's values dictionary, or scans allValues where there is none. A number that no
// enum value has raises in both cases: KeyError from the dictionary, ValueError from the scan.
bp::object EnumFromInt(const bp::object& enumType, int value) { return SchemaHelper("_enum_from_int")(enumType, value); }

TimeCode TimeFromPython(const bp::object& time)
{
    // Default has no numeric value, so it must be ruled out before GetValue is asked for one
    // below.
    if (bool(time.attr("IsDefault")())) {
        return TimeCode::Default();
    }
    if (bool(time.attr("IsEarliestTime")())) {
        return TimeCode::EarliestTime();
    }
    return TimeCode(bp::extract<double>(time.attr("GetValue")())());
}

} // namespace tavik::usd::detail
