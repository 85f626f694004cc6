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
    result = Vt.Matrix4dArray(len(paths))
    for i, path in enumerate(paths):
        prim = stage.GetPrimAtPath(path)
        if not prim:
            raise RuntimeError("XformCache: no prim at path " + str(path))
        result[i] = cache.GetLocalToWorldTransform(prim)
    return result

def _source_record(info):
    return (info.source.GetPath(), info.sourceName, _enum_int(info.sourceType), info.typeName)

def _connected_sources(port):
    sources, invalid = UsdShade.ConnectableAPI.GetConnectedSources(port)
    return ([_source_record(s) for s in sources], list(invalid))

def _connect_to_source(port, path, name, source_type, type_name, modification):
    stage = port.GetAttr().GetStage() if hasattr(port, "GetAttr") else port.GetStage()
    source = UsdShade.ConnectableAPI(stage.GetPrimAtPath(path))
    info = UsdShade.ConnectionSourceInfo(source, name, _enum_from_int(UsdShade.AttributeType, source_type), type_name)
    return UsdShade.ConnectableAPI.ConnectToSource(port, info, _enum_from_int(UsdShade.ConnectionModification, modification))

def _compute_source(material, method, contexts):
    # The first render context whose output is connected wins; the universal
    # one is the fallback, as OpenUSD's C++ context lists do.
    compute = getattr(material, method)
    for context in list(contexts) + [""]:
        shader, name, kind = compute(context)
        if shader:
            return (shader, name, _enum_int(kind))
    return (shader, name, _enum_int(kind))
)PY";

} // namespace

const bp::object& SchemaHelper(const char* name)
{
    return HelperFrom(kSchemaHelperSource, "<tavik-usd-schemas>", name);
}

int EnumToInt(const bp::object& value) { return bp::extract<int>(SchemaHelper("_enum_int")(value))(); }

bp::object EnumFromInt(const bp::object& enumType, int value) { return SchemaHelper("_enum_from_int")(enumType, value); }

TimeCode TimeFromPython(const bp::object& time)
{
    if (bool(time.attr("IsDefault")())) {
        return TimeCode::Default();
    }
    if (bool(time.attr("IsEarliestTime")())) {
        return TimeCode::EarliestTime();
    }
    return TimeCode(bp::extract<double>(time.attr("GetValue")())());
}

} // namespace tavik::usd::detail
