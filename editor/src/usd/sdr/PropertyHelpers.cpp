/*
 * Holds the Python half of the Sdr access layer as one embedded source string and hands out its
 * functions by name. The property helpers share one rule: a float[] port whose metadata has
 * mtlxType "matrix33" is reported as matrix3d, in its type as well as its default value. The
 * registration helper is separate and feeds discovery results to Sdr's registry.
 */
#include "usd/sdr/PropertyHelpers.h"

namespace tavik::usd::detail {

namespace {

// A matrix33 default needs exactly nine floats, filled row by row; with any other length the port
// keeps type matrix3d but has None as default. _register unpacks seven fields by position, so
// their order must match the tuples built in MaterialXDefinitions.cpp. A record with major 1,
// minor 0 and versioned true becomes Sdr.Version(1, 0), made default only when flagged; an
// unversioned one is always made default.
constexpr char kSdrHelperSource[] = R"PY(
from pxr import Sdr, Sdf, Gf

_FLOAT_ARRAY = Sdf.ValueTypeNames.FloatArray
_MATRIX3D = Sdf.ValueTypeNames.Matrix3d

# Sdr's usda parser refuses matrix3d ports, so the generated MaterialX
# definitions store matrix33 ports as float[] and say so in their metadata.
def _is_matrix33(prop, sdf_type):
    return sdf_type == _FLOAT_ARRAY and prop.GetMetadata().get("mtlxType") == "matrix33"

def _sdf_type(prop):
    indicator = prop.GetTypeAsSdfType()
    sdf_type = indicator.GetSdfType()
    if _is_matrix33(prop, sdf_type):
        return (_MATRIX3D, indicator.GetSdrType(), True)
    return (sdf_type, indicator.GetSdrType(), indicator.HasSdfType())

def _default(prop, sdf_type):
    value = prop.GetDefaultValueAsSdfType()
    if _is_matrix33(prop, sdf_type):
        if value is None or len(value) != 9:
            return (None, _MATRIX3D)
        return (Gf.Matrix3d(*[float(v) for v in value]), _MATRIX3D)
    return (value, sdf_type)

def _sdf_default(prop):
    return _default(prop, prop.GetTypeAsSdfType().GetSdfType())

def _port_record(prop):
    sdf_type = prop.GetTypeAsSdfType().GetSdfType()
    value, value_type = _default(prop, sdf_type)
    return (prop.GetName(), value_type, value, prop.IsConnectable())

# Definitions live for the process, so their port lists are read once.
_ports = {}

def _definition_ports(node):
    key = (node.GetIdentifier(), node.GetSourceType(), node.GetResolvedDefinitionURI())
    found = _ports.get(key)
    if found is None:
        inputs = [_port_record(node.GetShaderInput(n)) for n in node.GetShaderInputNames()]
        outputs = [_port_record(node.GetShaderOutput(n)) for n in node.GetShaderOutputNames()]
        found = _ports[key] = (inputs, outputs)
    return found

def _register(records):
    registry = Sdr.Registry()
    for identifier, major, minor, versioned, default, function, uri in records:
        version = Sdr.Version(major, minor) if versioned else Sdr.Version()
        if default or not versioned:
            version = version.GetAsDefault()
        registry.AddDiscoveryResult(Sdr.NodeDiscoveryResult(
            identifier, version, identifier, function, "usda", "mtlx", uri, uri))
    return len(records)
)PY";

} // namespace

// The name must be that of a function defined in the source above.
const bp::object& SdrHelper(const char* name) { return HelperFrom(kSdrHelperSource, "<tavik-usd-sdr>", name); }

} // namespace tavik::usd::detail
