/*
 * Reads scene data for the viewport in bulk: a Python helper walks the requested prims in one
 * call, and the converters here unpack the tuples it returns into plain C++ structs. The layouts
 * are positional, so a helper and its converter have to change together. Batch reads share the
 * frame's time, a lazily built XformCache and the material options, which the reader keeps between
 * calls. BeginFrame sets the time and drops the cache, so it belongs before the reads of a new
 * frame. Python objects are handled inside detail::Call, which holds the GIL, and only converted
 * C++ values leave it.
 */
#include "usd/imaging/ImagingReads.h"

#include "usd/imaging/ImagingHelpers.h"

#include <pxr/sdf/schema.h>

namespace tavik::usd::imaging {

namespace bp = detail::bp;

namespace {

// Tuple items from the helpers, GIL held.
template <class T>
T Item(const bp::object& tuple, int index, const char* what)
{
    return detail::Extract<T>(tuple[index], what);
}

// The type name travels beside the value because Python loses the distinction: a Python float may
// stand for a float or a double attribute, and a plain vector does not say whether it is a color
// or a normal. The name is looked up in the Sdf schema and the result steers ExtractValue.
pxr::VtValue Value(const bp::object& value, const bp::object& typeName, const char* what)
{
    const pxr::SdfValueTypeName declared = pxr::SdfSchema::GetInstance().FindType(bp::extract<std::string>(typeName)());
    return detail::ExtractValue(value, declared, what);
}

std::vector<pxr::TfToken> ReadNames(const bp::object& list, const char* what)
{
    std::vector<pxr::TfToken> names;
    for (Py_ssize_t i = 0, n = bp::len(list); i < n; ++i) {
        names.push_back(detail::Extract<pxr::TfToken>(list[i], what));
    }
    return names;
}

// (path, transform, visible, purpose, varying, ...) heads every
// imageable record; returns the index of the first kind-specific item.
int ReadImageable(const bp::object& tuple, ImageableRead* read, const char* what)
{
    read->path = Item<pxr::SdfPath>(tuple, 0, what);
    read->transform = Item<pxr::GfMatrix4d>(tuple, 1, what);
    read->visible = Item<bool>(tuple, 2, what);
    read->purpose = Item<pxr::TfToken>(tuple, 3, what);
    read->varying = ReadNames(tuple[4], what);
    // Index of the first item after the shared head. Converters go on counting from it, so adding
    // a shared item means raising this number and extending the head of each helper record that
    // has one.
    return 5;
}

// Entries are (name, value, token, type name). The type name sits at index 3 here, but at index 2
// in the entries of ReadNamedValues, so the two list shapes are not interchangeable.
std::vector<PrimvarRead> ReadPrimvars(const bp::object& list, const char* what)
{
    std::vector<PrimvarRead> primvars;
    const Py_ssize_t count = bp::len(list);
    primvars.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const bp::object entry = list[i];
        // The braces fill PrimvarRead in its declaration order. Two of the items are tokens, so
        // swapping them would still compile.
        primvars.push_back({Item<pxr::TfToken>(entry, 0, what), Value(entry[1], entry[3], what),
                            Item<pxr::TfToken>(entry, 2, what)});
    }
    return primvars;
}

pxr::VtDictionary ReadNamedValues(const bp::object& list, const char* what)
{
    pxr::VtDictionary values;
    const Py_ssize_t count = bp::len(list);
    for (Py_ssize_t i = 0; i < count; ++i) {
        const bp::object entry = list[i];
        // Entries are (name, value, type name). A repeated name overwrites the earlier value, so
        // the last entry wins, and the name is used whole as one key, even if it contains colons.
        values[bp::extract<std::string>(entry[0])()] = Value(entry[1], entry[2], what);
    }
    return values;
}

std::optional<SkinningRead> ReadSkinning(const bp::object& tuple, const char* what)
{
    // None means the mesh has no skinning record. The slot must still be present in the mesh
    // tuple, since the items after it are found by counting.
    if (tuple.is_none()) {
        return std::nullopt;
    }
    SkinningRead skin;
    skin.influences = Item<pxr::VtVec2fArray>(tuple, 0, what);
    skin.numInfluencesPerComponent = Item<int>(tuple, 1, what);
    skin.hasConstantInfluences = Item<bool>(tuple, 2, what);
    skin.geomBindTransform = Item<pxr::GfMatrix4f>(tuple, 3, what);
    skin.skinningTransforms = Item<pxr::VtMatrix4fArray>(tuple, 4, what);
    skin.skeletonToWorld = Item<pxr::GfMatrix4d>(tuple, 5, what);
    skin.skeletonPath = Item<pxr::SdfPath>(tuple, 6, what);
    skin.blendShapeOffsets = Item<pxr::VtVec4fArray>(tuple, 7, what);
    skin.blendShapeRanges = Item<pxr::VtVec2iArray>(tuple, 8, what);
    skin.blendShapeWeights = Item<pxr::VtFloatArray>(tuple, 9, what);
    return skin;
}

// Past the shared head the items are taken strictly in sequence: faceVertexCounts is item 5,
// primvars 9, skinning 11 and cornerSharpnesses 18, so a full record has 19 items. The order of
// these statements is the record layout; moving one shifts what the following ones read.
MeshRead ToMesh(const bp::object& t, const char* what)
{
    MeshRead read;
    int i = ReadImageable(t, &read, what);
    read.faceVertexCounts = Item<pxr::VtIntArray>(t, i++, what);
    read.faceVertexIndices = Item<pxr::VtIntArray>(t, i++, what);
    read.orientation = Item<pxr::TfToken>(t, i++, what);
    read.doubleSided = Item<bool>(t, i++, what);
    read.primvars = ReadPrimvars(t[i++], what);
    read.materialPath = Item<pxr::SdfPath>(t, i++, what);
    read.skinning = ReadSkinning(t[i++], what);
    read.subdivisionScheme = Item<pxr::TfToken>(t, i++, what);
    read.holeIndices = Item<pxr::VtIntArray>(t, i++, what);
    read.creaseIndices = Item<pxr::VtIntArray>(t, i++, what);
    read.creaseLengths = Item<pxr::VtIntArray>(t, i++, what);
    read.creaseSharpnesses = Item<pxr::VtFloatArray>(t, i++, what);
    read.cornerIndices = Item<pxr::VtIntArray>(t, i++, what);
    read.cornerSharpnesses = Item<pxr::VtFloatArray>(t, i++, what);
    return read;
}

// Subset records lack the imageable head: item 1 is a token rather than a transform, and the
// varying names come last, at index 5. The initializer follows the declaration order of
// SubsetRead.
SubsetRead ToSubset(const bp::object& t, const char* what)
{
    return {Item<pxr::SdfPath>(t, 0, what), Item<pxr::TfToken>(t, 1, what), Item<pxr::TfToken>(t, 2, what),
            Item<pxr::VtIntArray>(t, 3, what), Item<pxr::SdfPath>(t, 4, what), ReadNames(t[5], what)};
}

CurvesRead ToCurves(const bp::object& t, const char* what)
{
    CurvesRead read;
    int i = ReadImageable(t, &read, what);
    read.curveVertexCounts = Item<pxr::VtIntArray>(t, i++, what);
    read.type = Item<pxr::TfToken>(t, i++, what);
    read.basis = Item<pxr::TfToken>(t, i++, what);
    read.wrap = Item<pxr::TfToken>(t, i++, what);
    read.primvars = ReadPrimvars(t[i++], what);
    return read;
}

InstancerRead ToInstancer(const bp::object& t, const char* what)
{
    InstancerRead read;
    int i = ReadImageable(t, &read, what);
    read.prototypes = Item<pxr::VtArray<pxr::SdfPath>>(t, i++, what);
    read.protoIndices = Item<pxr::VtIntArray>(t, i++, what);
    read.positions = Item<pxr::VtVec3fArray>(t, i++, what);
    // Orientations arrive as four-float vectors, not as a quaternion array, so the order of the
    // components is the one the helper wrote.
    read.orientations = Item<pxr::VtVec4fArray>(t, i++, what);
    read.scales = Item<pxr::VtVec3fArray>(t, i++, what);
    read.mask = Item<pxr::VtBoolArray>(t, i++, what);
    return read;
}

CameraRead ToCamera(const bp::object& t, const char* what)
{
    CameraRead read;
    int i = ReadImageable(t, &read, what);
    read.projection = Item<pxr::TfToken>(t, i++, what);
    read.horizontalAperture = Item<float>(t, i++, what);
    read.verticalAperture = Item<float>(t, i++, what);
    read.focalLength = Item<float>(t, i++, what);
    read.clippingRange = Item<pxr::GfVec2f>(t, i++, what);
    return read;
}

LightRead ToLight(const bp::object& t, const char* what)
{
    LightRead read;
    int i = ReadImageable(t, &read, what);
    read.type = Item<pxr::TfToken>(t, i++, what);
    // The parameters are one item, a list of (name, value, type name) entries, so different light
    // types can carry different parameters without changing the record layout.
    read.parameters = ReadNamedValues(t[i++], what);
    return read;
}

// A node is (path, shader id, parameters, connections), with the last two being lists that may be
// empty.
NetworkNodeRead ToNode(const bp::object& t, const char* what)
{
    NetworkNodeRead node;
    node.path = Item<pxr::SdfPath>(t, 0, what);
    node.shaderId = Item<pxr::TfToken>(t, 1, what);
    const bp::object parameters = t[2];
    for (Py_ssize_t i = 0, n = bp::len(parameters); i < n; ++i) {
        const bp::object p = parameters[i];
        // Item 2, the type name, is used twice: to convert the value and again as a token kept
        // beside it, so the declared type stays known after conversion.
        node.parameters.push_back({Item<pxr::TfToken>(p, 0, what), Value(p[1], p[2], what),
                                   Item<pxr::TfToken>(p, 2, what), Item<pxr::TfToken>(p, 3, what)});
    }
    const bp::object connections = t[3];
    for (Py_ssize_t i = 0, n = bp::len(connections); i < n; ++i) {
        const bp::object c = connections[i];
        node.connections.push_back(
            {Item<pxr::TfToken>(c, 0, what), Item<pxr::SdfPath>(c, 1, what), Item<pxr::TfToken>(c, 2, what)});
    }
    return node;
}

// A material is (path, nodes, terminals, varying names), without the imageable head. Terminals use
// the same (token, path, token) triple as the connections of a node.
MaterialRead ToMaterial(const bp::object& t, const char* what)
{
    MaterialRead read;
    read.path = Item<pxr::SdfPath>(t, 0, what);
    const bp::object nodes = t[1];
    for (Py_ssize_t i = 0, n = bp::len(nodes); i < n; ++i) {
        read.nodes.push_back(ToNode(nodes[i], what));
    }
    const bp::object terminals = t[2];
    for (Py_ssize_t i = 0, n = bp::len(terminals); i < n; ++i) {
        const bp::object c = terminals[i];
        read.terminals.push_back(
            {Item<pxr::TfToken>(c, 0, what), Item<pxr::SdfPath>(c, 1, what), Item<pxr::TfToken>(c, 2, what)});
    }
    read.varying = ReadNames(t[3], what);
    return read;
}

// Nested three deep: settings hold products and products hold vars, with a list of named values at
// each level. The trailing empty braces start the child lists empty, and the loops below fill them
// in helper order.
RenderSettingsRead ToRenderSettings(const bp::object& t, const char* what)
{
    RenderSettingsRead read{Item<pxr::SdfPath>(t, 0, what), ReadNamedValues(t[1], what), {}};
    const bp::object products = t[2];
    for (Py_ssize_t i = 0, n = bp::len(products); i < n; ++i) {
        const bp::object p = products[i];
        RenderProductRead product{Item<pxr::GfVec2i>(p, 0, what), Item<pxr::SdfPath>(p, 1, what),
                                  ReadNamedValues(p[2], what), {}};
        const bp::object vars = p[3];
        for (Py_ssize_t j = 0, m = bp::len(vars); j < m; ++j) {
            const bp::object v = vars[j];
            product.vars.push_back({Item<std::string>(v, 0, what), ReadNamedValues(v[1], what)});
        }
        // The product is complete at this point, so it can be moved, which spares a copy of its
        // settings and vars.
        read.products.push_back(std::move(product));
    }
    return read;
}

DrawModeRead ToDrawMode(const bp::object& t, const char* what)
{
    DrawModeRead read;
    int i = ReadImageable(t, &read, what);
    read.mode = Item<pxr::TfToken>(t, i++, what);
    read.color = Item<pxr::GfVec3f>(t, i++, what);
    read.cardGeometry = Item<pxr::TfToken>(t, i++, what);
    read.extent = Item<pxr::GfRange3d>(t, i++, what);
    const bp::object cards = t[i++];
    // Stops at the shorter of the fixed card array and the helper's list. Surplus entries are
    // ignored, and cards without an entry keep their default values.
    for (size_t axis = 0; axis < read.cards.size() && axis < size_t(bp::len(cards)); ++axis) {
        const bp::object card = cards[axis];
        read.cards[axis].texture = Item<pxr::SdfAssetPath>(card, 0, what);
        // The matrix is optional while the texture is extracted for each entry; None leaves
        // worldToScreen at its default. The item is wrapped in bp::object first because indexing
        // yields a proxy, which has no is_none.
        if (!bp::object(card[1]).is_none()) {
            read.cards[axis].worldToScreen = Item<pxr::GfMatrix4d>(card, 1, what);
        }
    }
    return read;
}

} // namespace

ImagingReader::ImagingReader(Stage stage) : _stage(std::move(stage)) {}

// Needs neither the frame time nor the transform cache, so it can run before BeginFrame. The
// helper returns three parallel arrays: paths, kind numbers and light flags.
PrimListing ImagingReader::ListPrims(const pxr::SdfPath& root) const
{
    constexpr const char* what = "ImagingReader.ListPrims";
    return detail::Call(what, [&] {
        const bp::object listed = detail::ImagingHelper("_list_prims")(detail::Arg(_stage), root, _drawModes);
        PrimListing listing;
        listing.paths = Item<pxr::VtArray<pxr::SdfPath>>(listed, 0, what);
        const pxr::VtIntArray kinds = Item<pxr::VtIntArray>(listed, 1, what);
        listing.kinds.reserve(kinds.size());
        for (int kind : kinds) {
            // The number is range-checked before the cast, so an unknown kind cannot become an
            // invalid enum value: -1, 0 and kPrimKindCount itself all turn into Other.
            listing.kinds.push_back(kind > 0 && kind < kPrimKindCount ? PrimKind(kind) : PrimKind::Other);
        }
        const pxr::VtBoolArray lights = Item<pxr::VtBoolArray>(listed, 2, what);
        listing.lights.assign(lights.cbegin(), lights.cend());
        // Leaves exactly one flag per path, whatever the helper sent: with 5 paths and 3 flags,
        // two false entries are appended, and extra flags are cut off.
        listing.lights.resize(listing.paths.size(), false);
        return listing;
    });
}

// The cache is dropped even if the time is unchanged. An XformCache does not notice stage edits,
// so keeping it would go on returning transforms computed before them.
void ImagingReader::BeginFrame(TimeCode time)
{
    _time = time;
    _cache = PythonObject();
}

// Takes effect with the next batch read, because the options are packed anew for each one. The
// transform cache does not depend on them and stays.
void ImagingReader::SetMaterialOptions(std::vector<pxr::TfToken> renderContexts, pxr::TfToken bindingPurpose)
{
    _renderContexts = std::move(renderContexts);
    _bindingPurpose = std::move(bindingPurpose);
}

PythonObject ImagingReader::_Options() const
{
    // GIL held by the caller's Call.
    bp::dict options;
    // The keys are a contract with the Python helpers; renaming one here requires the same change
    // there.
    options["contexts"] = detail::Arg(_renderContexts);
    options["purpose"] = detail::Arg(_bindingPurpose);
    return detail::Hold(options);
}

const PythonObject& ImagingReader::_Cache()
{
    // GIL held by the caller's Call.
    if (!detail::IsSet(_cache)) {
        // Built on first use after BeginFrame and bound to the frame's time. Later reads in the
        // frame share it, so transforms of common ancestors need not be computed again.
        _cache = detail::Hold(detail::Module("UsdGeom").attr("XformCache")(detail::Arg(_time)));
    }
    return _cache;
}

namespace {

// helper(stage, cache, paths, time, options), each item of the result converted.
template <class Read, class Convert>
std::vector<Read> ReadBatch(const char* helper, const char* what, const bp::object& stage, const bp::object& cache,
                            const pxr::VtArray<pxr::SdfPath>& paths, const bp::object& time,
                            const bp::object& options, Convert convert)
{
    // The result has one element per record returned, in the helper's order; its length is not
    // compared with that of paths.
    const bp::object records = detail::ImagingHelper(helper)(stage, cache, paths, time, options);
    std::vector<Read> reads;
    const Py_ssize_t count = bp::len(records);
    reads.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        // An exception thrown while converting one record abandons the whole batch, so callers
        // never receive a partial list.
        reads.push_back(convert(records[i], what));
    }
    return reads;
}

} // namespace

// Defines one batch read. ReadMeshes, for example, reports errors as "ImagingReader.ReadMeshes",
// calls _read_meshes and converts with ToMesh. An empty path list returns before Python is entered
// or the cache built. _Cache and _Options are called inside the lambda because they need the GIL
// that Call holds.
#define TAVIK_IMAGING_READ(Method, Read, helper, convert)                                                   \
    std::vector<Read> ImagingReader::Method(const pxr::VtArray<pxr::SdfPath>& paths)                       \
    {                                                                                                       \
        constexpr const char* what = "ImagingReader." #Method;                                              \
        if (paths.empty()) {                                                                                \
            return {};                                                                                      \
        }                                                                                                   \
        return detail::Call(what, [&] {                                                                     \
            return ReadBatch<Read>(helper, what, detail::Arg(_stage), detail::Unwrap(_Cache()), paths,                \
                                   detail::Arg(_time), detail::Unwrap(_Options()), convert);                          \
        });                                                                                                 \
    }

// Each row ties a helper to the converter that knows its tuple layout. The compiler cannot check
// that pairing; a mismatch shows up only when records are converted at run time.
TAVIK_IMAGING_READ(ReadMeshes, MeshRead, "_read_meshes", ToMesh)
TAVIK_IMAGING_READ(ReadSubsets, SubsetRead, "_read_subsets", ToSubset)
TAVIK_IMAGING_READ(ReadCurves, CurvesRead, "_read_curves", ToCurves)
TAVIK_IMAGING_READ(ReadInstancers, InstancerRead, "_read_instancers", ToInstancer)
TAVIK_IMAGING_READ(ReadCameras, CameraRead, "_read_cameras", ToCamera)
TAVIK_IMAGING_READ(ReadLights, LightRead, "_read_lights", ToLight)
TAVIK_IMAGING_READ(ReadMaterials, MaterialRead, "_read_materials", ToMaterial)
TAVIK_IMAGING_READ(ReadRenderSettings, RenderSettingsRead, "_read_render_settings", ToRenderSettings)
TAVIK_IMAGING_READ(ReadDrawModes, DrawModeRead, "_read_draw_modes", ToDrawMode)

#undef TAVIK_IMAGING_READ

pxr::VtMatrix4dArray ImagingReader::ReadWorldTransforms(const pxr::VtArray<pxr::SdfPath>& paths,
                                                        pxr::VtBoolArray* varying)
{
    constexpr const char* what = "ImagingReader.ReadWorldTransforms";
    // With no paths the function returns before touching varying, so the caller's array keeps its
    // previous contents.
    if (paths.empty()) {
        return {};
    }
    return detail::Call(what, [&] {
        // Unlike the batch reads, this helper returns two whole arrays, matrices at 0 and varying
        // flags at 1, which avoids a tuple per prim. It uses the same frame cache but takes no
        // material options.
        const bp::object read =
            detail::ImagingHelper("_read_transforms")(detail::Arg(_stage), detail::Unwrap(_Cache()), paths, detail::Arg(_time));
        if (varying != nullptr) {
            *varying = Item<pxr::VtBoolArray>(read, 1, what);
        }
        return Item<pxr::VtMatrix4dArray>(read, 0, what);
    });
}

pxr::SdfPath ImagingReader::GetActiveRenderSettingsPath() const
{
    constexpr const char* what = "ImagingReader.GetActiveRenderSettingsPath";
    return detail::Call(what, [&] {
        // Asks the stage alone, without time, cache or options, so the answer does not depend on
        // BeginFrame.
        return detail::Extract<pxr::SdfPath>(detail::ImagingHelper("_active_render_settings")(detail::Arg(_stage)), what);
    });
}

} // namespace tavik::usd::imaging
