/*
 * Reads whole batches of prims for the viewport feed in Python and gives C++ access to those
 * functions by name. _list_prims sorts the prims below a root into kinds, and the _read functions
 * turn paths into tuples, sharing through a _Batch the transform cache and answers already worked
 * out for ancestors. Those answers hold for one time and are not refreshed, so each read call
 * makes its own _Batch. _ChangeQueue instead lives across calls, gathering edited paths until they
 * are taken. Tuple positions are the contract with C++: ChangeQueue::Take reads resynced paths at
 * 0 and changed ones at 1.
 */
#include "usd/imaging/ImagingHelpers.h"

namespace tavik::usd::detail {

namespace {

// The feed's bulk reads and its change queue: each function runs as one
// Python call for a whole batch of prims.
constexpr char kImagingHelperSource[] = R"PY(
import math
import struct
from pxr import Usd, UsdGeom, UsdShade, UsdLux, UsdSkel, UsdRender, Sdf, Vt, Tf, Gf, Kind

# Kind codes; imaging::PrimKind lists them in this order.
(_OTHER, _MESH, _SUBSET, _CURVES, _INSTANCER, _CAMERA, _LIGHT, _MATERIAL, _RENDER_SETTINGS,
 _DRAW_MODE) = range(10)

_STAND_IN_MODES = (UsdGeom.Tokens.origin, UsdGeom.Tokens.bounds, UsdGeom.Tokens.cards)

def _draws_stand_in(prim):
    # A model applies its draw mode when model:applyDrawMode says so, or,
    # without an opinion, when it is a component; the stand-in replaces it
    # when the computed draw mode is not "default".
    model = UsdGeom.ModelAPI(prim)
    apply = model.GetModelApplyDrawModeAttr()
    if apply and apply.HasAuthoredValue():
        applies = bool(apply.Get())
    else:
        applies = Usd.ModelAPI(prim).IsKind(Kind.Tokens.component)
    return applies and model.ComputeModelDrawMode() in _STAND_IN_MODES

# Implicit surfaces reach the renderer as meshes, tessellated here.
_IMPLICIT_TYPES = (UsdGeom.Sphere, UsdGeom.Cube, UsdGeom.Cylinder, UsdGeom.Cone, UsdGeom.Capsule, UsdGeom.Plane)

def _kind(prim):
    if prim.IsA(UsdGeom.Mesh) or any(prim.IsA(t) for t in _IMPLICIT_TYPES):
        return _MESH
    if prim.IsA(UsdGeom.Subset):
        return _SUBSET
    if prim.IsA(UsdGeom.BasisCurves):
        return _CURVES
    if prim.IsA(UsdGeom.PointInstancer):
        return _INSTANCER
    if prim.IsA(UsdGeom.Camera):
        return _CAMERA
    if prim.HasAPI(UsdLux.LightAPI):
        return _LIGHT
    if prim.IsA(UsdShade.Material):
        return _MATERIAL
    if prim.IsA(UsdRender.Settings):
        return _RENDER_SETTINGS
    return _OTHER

def _list_prims(stage, root, draw_modes):
    # Every prim the default predicate admits at and below `root`, instance
    # proxies included, with its kind; prims of no kind are left out.
    start = stage.GetPrimAtPath(root)
    if not start:
        return (Sdf.PathArray(), Vt.IntArray(), Vt.BoolArray())
    # A prim's kind follows from its type and applied schemas alone, so it is
    # worked out once per such pair: most prims of a large scene share a few.
    # The unbound methods are mapped over the prims: no bound method per prim.
    # With draw modes, a model drawn as its stand-in is listed as such, and
    # nothing below it. Whether a prim has the light API (built in or
    # applied) follows alike: a mesh light is listed as a mesh that is also a
    # light.
    prims = list(Usd.PrimRange(start, Usd.TraverseInstanceProxies(Usd.PrimDefaultPredicate)))
    paths, kinds, lights, known = [], [], [], {}
    replaced = None
    for prim, type_name, schemas, is_model in zip(prims, map(Usd.Prim.GetTypeName, prims),
                                                  map(Usd.Prim.GetAppliedSchemas, prims),
                                                  map(Usd.Prim.IsModel, prims)):
        if replaced is not None:
            if prim.GetPath().HasPrefix(replaced):
                continue
            replaced = None
        if is_model and draw_modes and _draws_stand_in(prim):
            replaced = prim.GetPath()
            paths.append(prim)
            kinds.append(_DRAW_MODE)
            lights.append(False)
            continue
        key = (type_name, tuple(schemas))
        found = known.get(key)
        if found is None:
            found = known[key] = (_kind(prim), prim.HasAPI(UsdLux.LightAPI))
        if found[0] != _OTHER:
            paths.append(prim)
            kinds.append(found[0])
            lights.append(found[1])
    paths = list(map(Usd.Prim.GetPath, paths))
    return (Sdf.PathArray(paths), Vt.IntArray(kinds), Vt.BoolArray(lights))

class _Batch:
    # What one read of many prims shares: the frame's transform cache, the
    # skeleton cache and which transforms may vary, remembered per path.
    def __init__(self, stage, cache, time, options=None):
        self.stage, self.cache, self.time = stage, cache, time
        # What the renderer consumes: material render contexts in order of
        # preference, and the material binding purpose.
        options = options or {}
        self.contexts = list(options.get("contexts", ["mtlx"]))
        self.purpose = options.get("purpose", "")
        self.xform_varies = {}
        self.visibility = {}
        self.clipped = {}
        self.fallbacks = {}
        self.inheritable = {}
        self.skel_cache = None
        self.parent_world = {}
        self.materials = {}
        self.parent_purpose = {}
        self.skel_rooted = {}

    def prims(self, paths):
        get = self.stage.GetPrimAtPath
        for path in paths:
            prim = get(path)
            if prim:
                yield path, prim

    def bind_materials(self, prims):
        # Bound materials of a whole batch in one native call.
        try:
            materials, _ = UsdShade.MaterialBindingAPI.ComputeBoundMaterials(
                prims, self.purpose or UsdShade.Tokens.allPurpose)
        except Exception:
            return
        self.materials = {prim.GetPath(): m.GetPath() if m else Sdf.Path() for prim, m in zip(prims, materials)}

    def bound_material(self, prim, path):
        found = self.materials.get(path)
        return found if found is not None else _bound_material(prim, self.purpose)

    def read_all(self, paths, read):
        return self.read_found(self.prims(paths), read)

    def read_found(self, found, read):
        # A prim Usd cannot read is left out with a warning; the others
        # still arrive.
        out = []
        for path, prim in found:
            try:
                out.append(read(self, path, prim))
            except Exception as error:
                Tf.Warn("Viewport: cannot read %s: %s" % (path, error))
        return out

    def _down(self, memo, prim, path, own, own_above=None, above_path=None):
        # A value passed down namespace, remembered per path: own(prim, above)
        # combines the parent's (None at a root prim) with the prim's own;
        # ancestors not yet remembered use own_above when given.
        found = memo.get(path)
        if found is not None:
            return found
        above = memo.get(path.GetParentPath() if above_path is None else above_path)
        if above is None:
            parent = prim.GetParent()
            if parent and not parent.IsPseudoRoot():
                above = self._down(memo, parent, parent.GetPath(), own_above or own)
        found = own(prim, above)
        memo[path] = found
        return found

    def transform_varies(self, prim, path=None, authored=None):
        def own(prim, above):
            if above:
                return True
            xformable = UsdGeom.Xformable(prim)
            return bool(xformable) and xformable.TransformMightBeTimeVarying()
        def own_authored(prim, above):
            return bool(above) or (authored.transform_may_vary() and own(prim, above))
        if authored is None:
            return self._down(self.xform_varies, prim, path or prim.GetPath(), own)
        return self._down(self.xform_varies, prim, path, own_authored, own, authored.parent)

    def visible(self, prim, path=None, authored=None):
        # Inherited visibility, remembered per path like the transforms.
        def own(prim, above):
            if above is False:
                return False
            imageable = UsdGeom.Imageable(prim)
            return not imageable or imageable.GetVisibilityAttr().Get(self.time) != UsdGeom.Tokens.invisible
        def own_authored(prim, above):
            return above is not False and (not authored.may_have_value("visibility") or own(prim, above))
        if authored is None:
            return self._down(self.visibility, prim, path or prim.GetPath(), own)
        return self._down(self.visibility, prim, path, own_authored, own, authored.parent)

    def authored(self, prim, path, type_name=None):
        # Value clips (on the prim or an ancestor) answer without opinions in
        # the layer stack, so a clipped prim's attributes are all read.
        parent = path.GetParentPath()
        clipped = self._down(self.clipped, prim, path,
                             lambda prim, above: bool(above) or prim.HasAuthoredMetadata("clips"), None, parent)
        return _Authored(prim, clipped, self.fallbacks.setdefault(prim.GetTypeName() if type_name is None else type_name, {}), parent)

    def primvars(self, prim, path, authored):
        # A prim without primvars of its own reads none when its parent
        # passes none down (constant ones with values), remembered per parent.
        if not authored.clipped and not any(name.startswith("primvars:") for name in authored.attributes):
            above = authored.parent
            inherits = self.inheritable.get(above)
            if inherits is None:
                parent = prim.GetParent()
                inherits = bool(parent) and not parent.IsPseudoRoot() and bool(
                    UsdGeom.PrimvarsAPI(parent).FindInheritablePrimvars())
                self.inheritable[above] = inherits
            if not inherits:
                return []
        return _primvars(prim, self.time, authored.clipped)

    def common(self, prim, path=None, authored=None):
        # (world transform, visible, purpose, names of time-varying
        # properties); an ancestor's moving transform counts as the prim's
        # own "xformOpOrder".
        path = path or prim.GetPath()
        visible = self.visible(prim, path, authored)
        varying = list(authored.varying) if authored is not None else _varying_names(prim)
        if self.transform_varies(prim, path, authored) and "xformOpOrder" not in varying:
            varying.append("xformOpOrder")
        return (self.world(prim, path, authored), visible, self.purpose_of(prim, path, authored), varying)

    def world(self, prim, path, authored):
        # A prim without transform ops of its own sits where its parent does;
        # the parent's world transform is asked once for all its children.
        if authored is None or authored.clipped or any(name.startswith("xformOp") for name in authored.attributes):
            return self.cache.GetLocalToWorldTransform(prim)
        above = authored.parent
        found = self.parent_world.get(above)
        if found is None:
            found = self.parent_world[above] = self.cache.GetLocalToWorldTransform(prim.GetParent())
        return found

    def purpose_of(self, prim, path, authored):
        # Without a purpose of its own a prim takes its imageable parent's
        # inheritable purpose, else its fallback; the parent's is asked once.
        if authored is None or authored.may_have_value("purpose"):
            return UsdGeom.Imageable(prim).ComputePurpose()
        above = authored.parent
        info = self.parent_purpose.get(above)
        if info is None:
            parent = prim.GetParent()
            info = False
            if parent and not parent.IsPseudoRoot() and parent.IsA(UsdGeom.Imageable):
                computed = UsdGeom.Imageable(parent).ComputePurposeInfo()
                info = (computed.purpose, computed.isInheritable)
            self.parent_purpose[above] = info
        if info is False:
            return UsdGeom.Imageable(prim).ComputePurpose()
        if info[1]:
            return info[0]
        return authored.get("purpose", UsdGeom.Imageable(prim).GetPurposeAttr, self.time)

    def may_skin(self, prim, authored):
        # Skinning needs a skeleton root above the mesh (a mesh is never
        # one), asked once per ancestor.
        above = authored.parent
        rooted = self.skel_rooted.get(above)
        if rooted is None:
            parent = prim.GetParent()
            rooted = bool(parent) and not parent.IsPseudoRoot() and self._down(
                self.skel_rooted, parent, above, lambda prim, above: bool(above) or prim.IsA(UsdSkel.Root))
        return rooted

class _Authored:
    # The attributes a prim has opinions for, asked once per read: which of
    # them may vary, and which attributes can only give their fallback.
    __slots__ = ("attributes", "varying", "clipped", "fallbacks", "parent")

    def __init__(self, prim, clipped, fallbacks, parent):
        self.parent = parent
        attributes = prim.GetAuthoredAttributes()
        names = list(map(Usd.Attribute.GetName, attributes))
        self.attributes = dict(zip(names, attributes))
        self.varying = [name for name, varies in zip(names, map(Usd.Attribute.ValueMightBeTimeVarying, attributes))
                        if varies]
        self.clipped = clipped
        self.fallbacks = fallbacks

    def may_have_value(self, name):
        return self.clipped or name in self.attributes

    def transform_may_vary(self):
        # Only a time-varying op (or op order) can move the prim's own transform.
        return self.clipped or any(name.startswith("xformOp") for name in self.varying)

    def get(self, name, schema_attribute, time):
        attribute = self.attributes.get(name)
        if attribute is not None:
            return attribute.Get(time)
        if self.clipped:
            return schema_attribute().Get(time)
        # Unauthored: the fallback of the prim's type, asked once per type.
        if name not in self.fallbacks:
            self.fallbacks[name] = schema_attribute().Get(time)
        return self.fallbacks[name]

def _varying_names(prim):
    # Only authored attributes (value clips count) can vary; fallbacks cannot.
    return [a.GetName() for a in prim.GetAuthoredAttributes() if a.ValueMightBeTimeVarying()]

def _type_name(attribute):
    return str(attribute.GetTypeName())

def _bound_material(prim, purpose):
    material, _ = UsdShade.MaterialBindingAPI(prim).ComputeBoundMaterial(purpose or UsdShade.Tokens.allPurpose)
    return material.GetPath() if material else Sdf.Path()

def _primvars(prim, time, clipped=False):
    # Inherited constant primvars too, indexed ones flattened. The search
    # sees only primvars with opinions in the layer stack; a clip can give
    # the schema's own (displayColor) a value without one.
    api = UsdGeom.PrimvarsAPI(prim)
    primvars = api.FindPrimvarsWithInheritance()
    if clipped:
        found = {primvar.GetName() for primvar in primvars}
        primvars = list(primvars) + [p for p in api.GetPrimvars() if p.GetName() not in found]
    out = []
    for primvar in primvars:
        if not primvar.HasValue():
            continue
        value = primvar.ComputeFlattened(time)
        if value is not None:
            out.append((primvar.GetPrimvarName(), value, primvar.GetInterpolation(), str(primvar.GetTypeName())))
    return out

def _skinning(batch, prim, point_count):
    # A skinned prim carries the binding API itself (its joint influences
    # are the API's primvars).
    if not prim.HasAPI(UsdSkel.BindingAPI):
        return None
    binding = UsdSkel.BindingAPI(prim)
    skeleton = binding.GetInheritedSkeleton()
    if not skeleton:
        return None
    root = UsdSkel.Root.Find(prim)
    if not root:
        return None
    if batch.skel_cache is None:
        batch.skel_cache = UsdSkel.Cache()
    batch.skel_cache.Populate(root, Usd.PrimDefaultPredicate)
    query = batch.skel_cache.GetSkinningQuery(prim)
    skel_query = batch.skel_cache.GetSkelQuery(skeleton)
    if not query or not skel_query:
        return None
    influences = query.ComputeJointInfluences(batch.time)
    if not influences:
        return None
    indices, weights = influences
    pairs = Vt.Vec2fArray([Gf.Vec2f(float(i), float(w)) for i, w in zip(indices, weights)])
    xforms = skel_query.ComputeSkinningTransforms(batch.time)
    if xforms is None:
        xforms = Vt.Matrix4dArray()
    mapper = query.GetJointMapper()
    if mapper and not mapper.IsIdentity():
        # Skinning transforms in the prim's own joint order, which its
        # influences index.
        xforms = mapper.RemapTransforms(xforms, Vt.Matrix4dArray())
    xforms = Vt.Matrix4fArray([Gf.Matrix4f(m) for m in xforms])
    offsets, ranges, weights = _blend_shapes(batch, prim, query, skel_query, point_count)
    return (pairs, query.GetNumInfluencesPerComponent(), query.IsRigidlyDeformed(),
            Gf.Matrix4f(query.GetGeomBindTransform(batch.time)), xforms,
            batch.cache.GetLocalToWorldTransform(skeleton.GetPrim()), skeleton.GetPath(),
            offsets, ranges, weights)

def _blend_shapes(batch, prim, query, skel_query, point_count):
    # The blend shapes as one table: per point a [begin, end) range of
    # (offset, sub-shape) entries, and one weight per sub-shape (in-betweens
    # are sub-shapes of their own) from the animation at the batch's time.
    if not query.HasBlendShapes():
        return (Vt.Vec4fArray(), Vt.Vec2iArray(), Vt.FloatArray())
    shapes = UsdSkel.BlendShapeQuery(UsdSkel.BindingAPI(prim))
    indices_by_shape = shapes.ComputeBlendShapePointIndices()
    entries = [[] for _ in range(point_count)]
    for sub, offsets in enumerate(shapes.ComputeSubShapePointOffsets()):
        indices = indices_by_shape[shapes.GetBlendShapeIndex(sub)]
        for k, offset in enumerate(offsets):
            point = indices[k] if len(indices) else k
            if 0 <= point < point_count:
                entries[point].append(Gf.Vec4f(offset[0], offset[1], offset[2], float(sub)))
    table, ranges = [], []
    for entry in entries:
        ranges.append(Gf.Vec2i(len(table), len(table) + len(entry)))
        table.extend(entry)
    animation = skel_query.GetAnimQuery()
    weights = animation.ComputeBlendShapeWeights(batch.time) if animation else None
    dense = [0.0] * shapes.GetNumSubShapes()
    if weights is not None:
        mapper = query.GetBlendShapeMapper()
        if mapper and not mapper.IsNull():
            weights = mapper.Remap(weights)
        sub_weights, _, sub_indices = shapes.ComputeSubShapeWeights(weights)
        for weight, sub in zip(sub_weights, sub_indices):
            if sub < len(dense):
                dense[sub] = float(weight)
    return (Vt.Vec4fArray(table), Vt.Vec2iArray(ranges), Vt.FloatArray(dense))

# Around the axis and from pole to pole: fine enough that a silhouette
# strays from the true outline by under 0.5% of the radius.
_SEGMENTS = 32
_RINGS = 16

def _on_axis(points, axis):
    # Points built along z turned onto `axis` by a rotation (a cyclic
    # permutation), so outward windings stay outward.
    if axis == UsdGeom.Tokens.x:
        return [(z, x, y) for x, y, z in points]
    if axis == UsdGeom.Tokens.y:
        return [(y, z, x) for x, y, z in points]
    return points

def _revolve(strips):
    # Surfaces of revolution about z. Each strip is a profile of (radius, z)
    # rings walked so that the surface faces outward; strips share no points,
    # so the edges between them stay sharp. A ring of radius 0 is one point.
    points, counts, indices = [], [], []
    for strip in strips:
        rings = []
        for r, z in strip:
            if r == 0.0:
                rings.append([len(points)] * _SEGMENTS)
                points.append((0.0, 0.0, z))
                continue
            rings.append(list(range(len(points), len(points) + _SEGMENTS)))
            for j in range(_SEGMENTS):
                phi = 2.0 * math.pi * j / _SEGMENTS
                points.append((r * math.cos(phi), r * math.sin(phi), z))
        for below, above in zip(rings, rings[1:]):
            for j in range(_SEGMENTS):
                k = (j + 1) % _SEGMENTS
                quad = [below[j], below[k], above[k], above[j]]
                face = [v for n, v in enumerate(quad) if v != quad[n - 1]]
                counts.append(len(face))
                indices.extend(face)
    return points, counts, indices

def _cap(radius, z, up):
    # A disc's profile: outward from the centre facing -z, inward facing +z.
    return [(radius, z), (0.0, z)] if up else [(0.0, z), (radius, z)]

def _hemisphere(radius, z, up):
    # From the equator at z to the pole (up), or from the pole to it.
    rings = [(radius * math.cos(0.5 * math.pi * i / (_RINGS // 2)),
              z + (1 if up else -1) * radius * math.sin(0.5 * math.pi * i / (_RINGS // 2)))
             for i in range(_RINGS // 2 + 1)]
    rings[-1] = (0.0, rings[-1][1])
    return rings if up else rings[::-1]

def _box(size):
    h = 0.5 * size
    points, counts, indices = [], [], []
    for axis in range(3):
        for sign in (1.0, -1.0):
            # u x v = the face's outward normal.
            n = [0.0] * 3
            n[axis] = sign
            u = [0.0] * 3
            v = [0.0] * 3
            u[(axis + 1) % 3] = sign
            v[(axis + 2) % 3] = 1.0
            counts.append(4)
            indices.extend(range(len(points), len(points) + 4))
            for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                points.append(tuple(h * (n[i] + a * u[i] + b * v[i]) for i in range(3)))
    return points, counts, indices

def _plane(width, length, axis):
    # Width along x (z when the axis is X), length along y (z when it is Y);
    # the front faces +axis.
    x, y, z = (0, 1, 2)
    normal, along_width, along_length = {UsdGeom.Tokens.x: (x, z, y), UsdGeom.Tokens.y: (y, x, z)}.get(axis, (z, x, y))
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    points = []
    for a, b in corners:
        p = [0.0] * 3
        p[along_width] = 0.5 * width * a
        p[along_length] = 0.5 * length * b
        points.append(tuple(p))
    u = [0.0] * 3
    v = [0.0] * 3
    u[along_width] = 1.0
    v[along_length] = 1.0
    cross = u[(normal + 1) % 3] * v[(normal + 2) % 3] - u[(normal + 2) % 3] * v[(normal + 1) % 3]
    return points, [4], [0, 1, 2, 3] if cross > 0 else [0, 3, 2, 1]

def _implicit_mesh(prim, time):
    # (points, face vertex counts, indices) of an implicit surface.
    def get(attr, fallback):
        value = attr.Get(time)
        return fallback if value is None else value
    if prim.IsA(UsdGeom.Cube):
        return _box(float(get(UsdGeom.Cube(prim).GetSizeAttr(), 2.0)))
    if prim.IsA(UsdGeom.Plane):
        plane = UsdGeom.Plane(prim)
        return _plane(float(get(plane.GetWidthAttr(), 2.0)), float(get(plane.GetLengthAttr(), 2.0)),
                      get(plane.GetAxisAttr(), UsdGeom.Tokens.z))
    if prim.IsA(UsdGeom.Sphere):
        r = float(get(UsdGeom.Sphere(prim).GetRadiusAttr(), 1.0))
        return _revolve([_hemisphere(r, 0.0, False) + _hemisphere(r, 0.0, True)[1:]])
    shape = {UsdGeom.Cylinder: UsdGeom.Cylinder, UsdGeom.Cone: UsdGeom.Cone,
             UsdGeom.Capsule: UsdGeom.Capsule}
    for kind in shape:
        if prim.IsA(kind):
            schema = kind(prim)
            r = float(get(schema.GetRadiusAttr(), 0.5 if kind is UsdGeom.Capsule else 1.0))
            h = 0.5 * float(get(schema.GetHeightAttr(), 1.0 if kind is UsdGeom.Capsule else 2.0))
            axis = get(schema.GetAxisAttr(), UsdGeom.Tokens.z)
            if kind is UsdGeom.Cylinder:
                strips = [_cap(r, -h, False), [(r, -h), (r, h)], _cap(r, h, True)]
            elif kind is UsdGeom.Cone:
                strips = [_cap(r, -h, False), [(r, -h), (0.0, h)]]
            else:
                strips = [_hemisphere(r, -h, False) + _hemisphere(r, h, True)]
            points, counts, indices = _revolve(strips)
            return _on_axis(points, axis), counts, indices
    return [], [], []

# Holes, creases and corners of a mesh, in the order the reader takes them;
# each one's fallback is the empty array, so only authored ones are read.
_SUBDIV_TAGS = (("holeIndices", "GetHoleIndicesAttr", Vt.IntArray),
                ("creaseIndices", "GetCreaseIndicesAttr", Vt.IntArray),
                ("creaseLengths", "GetCreaseLengthsAttr", Vt.IntArray),
                ("creaseSharpnesses", "GetCreaseSharpnessesAttr", Vt.FloatArray),
                ("cornerIndices", "GetCornerIndicesAttr", Vt.IntArray),
                ("cornerSharpnesses", "GetCornerSharpnessesAttr", Vt.FloatArray))

_NO_SUBDIV_TAGS = tuple(empty() for _, _, empty in _SUBDIV_TAGS)

def _subdiv_tags(mesh, time, authored):
    def get(name, getter, empty):
        if not authored.may_have_value(name):
            return empty
        value = authored.get(name, getattr(mesh, getter), time)
        return value if value is not None else empty
    return tuple(get(name, getter, empty) for (name, getter, _), empty in zip(_SUBDIV_TAGS, _NO_SUBDIV_TAGS))

def _read_meshes(stage, cache, paths, time, options=None):
    meshes = {}
    def read(batch, path, prim):
        # Whether a prim is a mesh follows from its type alone.
        type_name = prim.GetTypeName()
        is_mesh = meshes.get(type_name)
        if is_mesh is None:
            is_mesh = meshes[type_name] = prim.IsA(UsdGeom.Mesh)
        if not is_mesh:
            return read_implicit(batch, path, prim)
        mesh = UsdGeom.Mesh(prim)
        authored = batch.authored(prim, path, type_name)
        primvars = batch.primvars(prim, path, authored)
        if not any(p[0] == "normals" for p in primvars) and authored.may_have_value("normals"):
            normals = mesh.GetNormalsAttr()
            if normals.HasValue():
                primvars.append(("normals", normals.Get(time), mesh.GetNormalsInterpolation(), _type_name(normals)))
        points = authored.get("points", mesh.GetPointsAttr, time)
        primvars.insert(0, ("points", points if points is not None else Vt.Vec3fArray(), UsdGeom.Tokens.vertex,
                            "point3f[]"))
        common = batch.common(prim, path, authored)
        skinning = _skinning(batch, prim, len(points) if points is not None else 0) if batch.may_skin(prim, authored) else None
        if skinning is not None:
            # Animations move the skeleton without an attribute of the mesh.
            common[3].append("skel:skeleton")
        return ((path,) + common + (
            authored.get("faceVertexCounts", mesh.GetFaceVertexCountsAttr, time) or Vt.IntArray(),
            authored.get("faceVertexIndices", mesh.GetFaceVertexIndicesAttr, time) or Vt.IntArray(),
            authored.get("orientation", mesh.GetOrientationAttr, time) or UsdGeom.Tokens.rightHanded,
            bool(authored.get("doubleSided", mesh.GetDoubleSidedAttr, time)),
            primvars, batch.bound_material(prim, path), skinning,
            authored.get("subdivisionScheme", mesh.GetSubdivisionSchemeAttr, time) or UsdGeom.Tokens.none)
            + _subdiv_tags(mesh, time, authored))
    def read_implicit(batch, path, prim):
        gprim = UsdGeom.Gprim(prim)
        points, counts, indices = _implicit_mesh(prim, time)
        primvars = _primvars(prim, time)
        primvars.insert(0, ("points", Vt.Vec3fArray([Gf.Vec3f(*p) for p in points]), UsdGeom.Tokens.vertex,
                            "point3f[]"))
        return ((path,) + batch.common(prim) + (
            Vt.IntArray(counts), Vt.IntArray(indices),
            gprim.GetOrientationAttr().Get(time) or UsdGeom.Tokens.rightHanded,
            bool(gprim.GetDoubleSidedAttr().Get(time)),
            # No scheme of its own: never refined, yet shaded smooth like the
            # schema's fallback (each strip is round; strips share no points).
            primvars, batch.bound_material(prim, path), None, "") + _NO_SUBDIV_TAGS)
    batch = _Batch(stage, cache, time, options)
    found = list(batch.prims(paths))
    batch.bind_materials([prim for _, prim in found])
    return batch.read_found(found, read)

def _read_transforms(stage, cache, paths, time, options=None):
    # World transforms only, for prims whose transform alone changed, and
    # whether each may now change with time (an ancestor's ops may have
    # changed); a path without a prim gives the identity.
    batch, world = _Batch(stage, cache, time, options), cache.GetLocalToWorldTransform
    identity = Gf.Matrix4d(1.0)
    prims = [stage.GetPrimAtPath(path) for path in paths]
    return (Vt.Matrix4dArray([world(p) if p else identity for p in prims]),
            Vt.BoolArray([bool(p) and batch.transform_varies(p) for p in prims]))

def _read_subsets(stage, cache, paths, time, options=None):
    def read(batch, path, prim):
        subset = UsdGeom.Subset(prim)
        return ((path, subset.GetElementTypeAttr().Get(time) or "face", subset.GetFamilyNameAttr().Get() or "",
                     subset.GetIndicesAttr().Get(time) or Vt.IntArray(), _bound_material(prim, batch.purpose),
                     _varying_names(prim)))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _read_curves(stage, cache, paths, time, options=None):
    def read(batch, path, prim):
        curves = UsdGeom.BasisCurves(prim)
        primvars = _primvars(prim, time)
        widths = curves.GetWidthsAttr()
        if widths.HasValue():
            primvars.append(("widths", widths.Get(time), curves.GetWidthsInterpolation(), _type_name(widths)))
        points = curves.GetPointsAttr().Get(time)
        primvars.insert(0, ("points", points if points is not None else Vt.Vec3fArray(), UsdGeom.Tokens.vertex,
                            "point3f[]"))
        return ((path,) + batch.common(prim) + (
            curves.GetCurveVertexCountsAttr().Get(time) or Vt.IntArray(),
            curves.GetTypeAttr().Get(time) or "", curves.GetBasisAttr().Get(time) or "",
            curves.GetWrapAttr().Get(time) or "", primvars))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _quaternions(value):
    # Half or float quaternions as (real, i, j, k).
    if value is None:
        return Vt.Vec4fArray()
    return Vt.Vec4fArray([Gf.Vec4f(float(q.GetReal()), *[float(c) for c in q.GetImaginary()]) for q in value])

def _read_instancers(stage, cache, paths, time, options=None):
    def read(batch, path, prim):
        instancer = UsdGeom.PointInstancer(prim)
        indices = instancer.GetProtoIndicesAttr().Get(time) or Vt.IntArray()
        mask = instancer.ComputeMaskAtTime(time)
        return ((path,) + batch.common(prim) + (
            Sdf.PathArray(instancer.GetPrototypesRel().GetForwardedTargets()), indices,
            instancer.GetPositionsAttr().Get(time) or Vt.Vec3fArray(),
            _quaternions(instancer.GetOrientationsAttr().Get(time)),
            instancer.GetScalesAttr().Get(time) or Vt.Vec3fArray(),
            Vt.BoolArray(list(mask)) if mask else Vt.BoolArray()))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _read_cameras(stage, cache, paths, time, options=None):
    def read(batch, path, prim):
        camera = UsdGeom.Camera(prim)
        clipping = camera.GetClippingRangeAttr().Get(time) or Gf.Vec2f(0.1, 1000000.0)
        return ((path,) + batch.common(prim) + (
            camera.GetProjectionAttr().Get(time) or UsdGeom.Tokens.perspective,
            float(camera.GetHorizontalApertureAttr().Get(time)), float(camera.GetVerticalApertureAttr().Get(time)),
            float(camera.GetFocalLengthAttr().Get(time)), Gf.Vec2f(clipping)))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _light_type(prim):
    name = str(prim.GetTypeName())
    return name[:1].lower() + name[1:] if name else ""

def _read_lights(stage, cache, paths, time, options=None):
    # Every "inputs:" attribute of the light and its applied APIs, at its
    # value or schema fallback, by its name without the namespace.
    def read(batch, path, prim):
        parameters = []
        for attribute in prim.GetAttributes():
            name = attribute.GetName()
            if not name.startswith("inputs:"):
                continue
            value = attribute.Get(time)
            if value is not None:
                parameters.append((name[7:], value, _type_name(attribute)))
        return ((path,) + batch.common(prim) + (_light_type(prim), parameters))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _network(material, contexts, time):
    # The network below the surface terminal (and displacement, volume), the
    # first render context with an output of its own winning, with node
    # graphs looked through to the shaders that produce the values. Values
    # are taken at `time`: an input authored only as time samples has none at
    # the default time.
    nodes, terminals, varies = {}, [], [False]
    def visit(shader):
        path = shader.GetPath()
        if path in nodes:
            return
        node_id = shader.GetShaderId() or ""
        parameters, connections = [], []
        nodes[path] = (path, node_id, parameters, connections)
        for shader_input in shader.GetInputs():
            name = shader_input.GetBaseName()
            attribute = shader_input.GetAttr()
            sources = UsdShade.Utils.GetValueProducingAttributes(shader_input)
            connected = False
            for source in sources:
                if UsdShade.Utils.GetType(source.GetName()) != UsdShade.AttributeType.Output:
                    continue
                upstream = UsdShade.Shader(source.GetPrim())
                if not upstream:
                    continue
                connections.append((name, source.GetPrim().GetPath(), UsdShade.Utils.GetBaseNameAndType(source.GetName())[0]))
                visit(upstream)
                connected = True
            if connected:
                continue
            value_attribute = sources[0] if sources else attribute
            value = value_attribute.Get(time)
            if value is None:
                continue
            if value_attribute.ValueMightBeTimeVarying():
                varies[0] = True
            parameters.append((name, value, _type_name(attribute), value_attribute.GetColorSpace() if value_attribute.HasColorSpace() else ""))
    for terminal in ("Surface", "Displacement", "Volume"):
        source = None
        for context in contexts + [""]:
            output = getattr(material, "Get" + terminal + "Output")(context)
            if output and output.HasConnectedSource():
                source = getattr(material, "Compute" + terminal + "Source")(context)
                break
        if source and source[0]:
            shader, output_name, _ = source
            terminals.append((terminal.lower(), shader.GetPath(), output_name))
            visit(shader)
    return (list(nodes.values()), terminals, varies[0])

def _read_materials(stage, cache, paths, time, options=None):
    def read(batch, path, prim):
        nodes, terminals, varies = _network(UsdShade.Material(prim), batch.contexts, batch.time)
        return ((path, nodes, terminals, ["outputs:surface"] if varies else []))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _read_render_settings(stage, cache, paths, time, options=None):
    def namespaced(prim):
        values = []
        for attribute in prim.GetAttributes():
            name = attribute.GetName()
            if ":" in name and attribute.HasAuthoredValue():
                value = attribute.Get(time)
                if value is not None:
                    values.append((name, value, _type_name(attribute)))
        return values
    def camera_of(base, fallback):
        cameras = base.GetCameraRel().GetForwardedTargets()
        return cameras[0] if cameras else fallback
    def resolution_of(base, fallback):
        attribute = base.GetResolutionAttr()
        return Gf.Vec2i(attribute.Get(time)) if attribute.HasAuthoredValue() else fallback
    def targets(relationship, schema):
        for target in relationship.GetForwardedTargets():
            typed = schema(stage.GetPrimAtPath(target))
            if typed:
                yield target, typed
    def read(batch, path, prim):
        settings = UsdRender.Settings(prim)
        camera = camera_of(settings, Sdf.Path())
        resolution = resolution_of(settings, Gf.Vec2i(0, 0))
        products = []
        for _, product in targets(settings.GetProductsRel(), UsdRender.Product):
            # What a product leaves unauthored it takes from its settings
            # prim, as UsdRender's flattened render spec does.
            variables = []
            for var_path, var in targets(product.GetOrderedVarsRel(), UsdRender.Var):
                source = var.GetSourceNameAttr().Get(time) or ""
                variables.append((source or str(var_path), namespaced(var.GetPrim())))
            products.append((resolution_of(product, resolution), camera_of(product, camera),
                             namespaced(product.GetPrim()), variables))
        return ((path, namespaced(prim), products))
    return _Batch(stage, cache, time, options).read_all(paths, read)

_CARD_AXES = ("XPos", "YPos", "ZPos", "XNeg", "YNeg", "ZNeg")
_EXR_MAGIC = 20000630

def _world_to_screen(texture):
    # The "worldtoscreen" matrix of a card texture: OpenEXR's worldToNDC
    # header attribute (float or double); None for other files or without.
    path = texture.resolvedPath if texture else ""
    if not path:
        return None
    try:
        with open(path, "rb") as image:
            head = image.read(8)
            if len(head) < 8 or struct.unpack("<i", head[:4])[0] != _EXR_MAGIC:
                return None
            header = image.read(1 << 16)
        at = 0
        while at < len(header) and header[at] != 0:
            end = header.index(b"\0", at)
            name, at = header[at:end], end + 1
            end = header.index(b"\0", at)
            kind, at = header[at:end], end + 1
            size = struct.unpack_from("<i", header, at)[0]
            value, at = header[at + 4:at + 4 + size], at + 4 + size
            if name in (b"worldToNDC", b"worldtoscreen"):
                if kind == b"m44f" and len(value) == 64:
                    return Gf.Matrix4d(*struct.unpack("<16f", value))
                if kind == b"m44d" and len(value) == 128:
                    return Gf.Matrix4d(*struct.unpack("<16d", value))
    except (OSError, ValueError, struct.error):
        return None
    return None

def _read_draw_modes(stage, cache, paths, time, options=None):
    # What the stand-in of each model needs; the extent covers purposes
    # default, proxy and render at the earliest time, as UsdGeomModelAPI
    # describes for cards, extentsHint where authored.
    purposes = [UsdGeom.Tokens.default_, UsdGeom.Tokens.proxy, UsdGeom.Tokens.render]
    bounds = UsdGeom.BBoxCache(Usd.TimeCode.EarliestTime(), purposes, useExtentsHint=True)
    def read(batch, path, prim):
        model = UsdGeom.ModelAPI(prim)
        geometry = model.GetModelCardGeometryAttr().Get() or UsdGeom.Tokens.cross
        cards = []
        for axis in _CARD_AXES:
            texture = getattr(model, "GetModelCardTexture" + axis + "Attr")().Get(time) or Sdf.AssetPath()
            matrix = _world_to_screen(texture) if geometry == UsdGeom.Tokens.fromTexture else None
            cards.append((texture, matrix))
        color = model.GetModelDrawModeColorAttr().Get()
        return ((path,) + batch.common(prim) + (
            model.ComputeModelDrawMode(), Gf.Vec3f(color) if color is not None else Gf.Vec3f(0.18),
            geometry, bounds.ComputeUntransformedBound(prim).ComputeAlignedRange(), cards))
    return _Batch(stage, cache, time, options).read_all(paths, read)

def _active_render_settings(stage):
    value = stage.GetMetadata("renderSettingsPrimPath") if stage.HasAuthoredMetadata("renderSettingsPrimPath") else ""
    return Sdf.Path(value) if isinstance(value, str) and value else Sdf.Path()

class _ChangeQueue:
    # Collects Usd.Notice.ObjectsChanged of one stage until the feed takes
    # them (once per frame); the listener lives until revoke. Paths are kept
    # once each, in arrival order, so a viewport that is not drawn for a
    # while holds one entry per edited object, not one per edit.
    def __init__(self, stage):
        self.resynced, self.changed = {}, {}
        self.listener = Tf.Notice.Register(Usd.Notice.ObjectsChanged, self._on_changed, stage)

    def _on_changed(self, notice, sender):
        self.resynced.update(dict.fromkeys(notice.GetResyncedPaths()))
        self.changed.update(dict.fromkeys(notice.GetChangedInfoOnlyPaths()))

    def take(self):
        if not self.resynced and not self.changed:
            return None
        taken = (Sdf.PathArray(list(self.resynced)), Sdf.PathArray(list(self.changed)))
        self.resynced, self.changed = {}, {}
        return taken

    def revoke(self):
        if self.listener is not None:
            self.listener.Revoke()
            self.listener = None

def _change_queue(stage):
    return _ChangeQueue(stage)

def _take_changes(queue):
    return queue.take()

def _revoke_changes(queue):
    queue.revoke()
)PY";

} // namespace

// `name` is a top-level function of the source above, spelled as a string, so renaming the Python
// function still compiles and its callers here must be changed by hand. ChangeQueue shows the
// pattern: it looks a helper up inside detail::Call and calls the returned reference at once.
// "_change_queue" gives the object it holds, "_take_changes" gives None when both path tables are
// empty and a pair otherwise, and "_revoke_changes" may run twice because the second run finds no
// listener.
const bp::object& ImagingHelper(const char* name)
{
    // The source goes in as one piece because its functions lean on shared top-level names such as
    // _Batch, _OTHER and _NO_SUBDIV_TAGS. Its top-level statements run in order, so _SUBDIV_TAGS
    // has to stay ahead of _NO_SUBDIV_TAGS, which is built from it. An error among them stops
    // every definition after it: a pxr module that fails to import, or an eleventh kind code added
    // without raising range(10), would take down the change queue too, not just the reader that
    // needed it.
    return HelperFrom(kImagingHelperSource, "<tavik-usd-imaging>", name);
}

} // namespace tavik::usd::detail
