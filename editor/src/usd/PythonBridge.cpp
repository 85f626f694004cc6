/*
 * Supplies what the Call template needs around a binding call: a check for the interpreter, cached
 * pxr modules and helper functions, and the translation of Python exceptions and Tf errors into
 * Error text. Call checks the interpreter, takes the GIL and runs its callback, which may use
 * Module or Helper; ThrowIfErrors then inspects the error mark, or TakePythonError the raised
 * exception. The caches are function-local statics guarded by the GIL alone, so their accessors
 * must not be called without it. Their entries are never erased, which keeps the returned
 * references valid.
 */
#include "usd/PythonBridge.h"

#include "scripting/PythonException.h"

#include <Python.h>

#include <map>
#include <string>
#include <utility>

namespace tavik::usd::detail {

namespace {

// Bulk operations run as one Python call each, so a traversal or a whole
// array crosses once instead of once per element.
constexpr char kHelperSource[] = R"PY(
import math
from pxr import Usd, Sdf, Vt

def _error_text(error):
    texts = [getattr(a, "commentary", "") for a in getattr(error, "args", ())]
    texts = [t for t in texts if t]
    if texts:
        return "; ".join(texts)
    try:
        return type(error).__name__ + ": " + str(error)
    except Exception:
        return type(error).__name__

def _traverse(stage, root, all_prims):
    predicate = Usd.PrimAllPrimsPredicate if all_prims else Usd.PrimDefaultPredicate
    if root.isEmpty or root == Sdf.Path.absoluteRootPath:
        prims = stage.Traverse(predicate)
    else:
        prim = stage.GetPrimAtPath(root)
        if not prim:
            raise RuntimeError("no prim at path " + str(root))
        prims = Usd.PrimRange(prim, predicate)
    # The unbound methods mapped over the list: no bound method per prim,
    # twice as fast on large stages.
    prims = list(prims)
    return (Sdf.PathArray(list(map(Usd.Prim.GetPath, prims))),
            Vt.TokenArray(list(map(Usd.Prim.GetTypeName, prims))))
def _snapshot_children(prim):
    # One record per active, defined child, with its authored attributes'
    # values at the default time and its own children; schema declarations
    # (whose fallbacks are the other attributes' values) once per type.
    definitions = {}
    def children(p):
        predicate = Usd.PrimIsActive & Usd.PrimIsDefined
        if p.IsInstanceProxy():
            predicate = Usd.TraverseInstanceProxies(predicate)
        return [read(c) for c in p.GetFilteredChildren(predicate)]
    def read(p):
        type_name = p.GetTypeName()
        if type_name not in definitions:
            d = p.GetPrimDefinition()
            entries = []
            for name in d.GetPropertyNames():
                a = d.GetAttributeDefinition(name)
                if a:
                    entries.append((name, a.GetTypeName(), d.GetAttributeFallbackValue(name)))
            definitions[type_name] = entries
        attrs = [(a.GetName(), a.GetTypeName(), a.Get()) for a in p.GetAuthoredAttributes()]
        return (p.GetPath(), p.GetName(), type_name, attrs, children(p))
    if not prim:
        return ([], definitions)
    return (children(prim), definitions)

def _relationship_targets(stage, prefix):
    # Every prim, inactive ones and those inside instances too: a binding
    # there still uses what it targets.
    predicate = Usd.TraverseInstanceProxies(Usd.PrimAllPrimsPredicate)
    targets = []
    for prim in stage.Traverse(predicate):
        for rel in prim.GetRelationships():
            if rel.GetName().startswith(prefix):
                targets.extend(rel.GetTargets())
    return Sdf.PathArray(targets)

def _time_sample_bounds(stage):
    lowest, highest, found = math.inf, -math.inf, False
    for prim in stage.Traverse():
        for attribute in prim.GetAttributes():
            try:
                times = attribute.GetTimeSamples()
            except Exception:
                continue
            for time in times:
                if math.isfinite(time):
                    lowest, highest, found = min(lowest, time), max(highest, time), True
    return (found, lowest, highest)
)PY";

} // namespace

// Call runs this before it takes the GIL, because the Python C API used from there on needs a
// running interpreter. Py_IsInitialized itself may be called without one.
void RequireInterpreter()
{
    if (!Py_IsInitialized()) {
        throw Error("Python is not available");
    }
}

const bp::object& Module(const char* name)
{
    // Modules are imported with the GIL held, so the map needs no lock of
    // its own beyond that; the objects are never released (the interpreter
    // is never finalised).
    static auto* modules = new std::map<std::string, bp::object>();
    // "UsdGeom" is the key for the module pxr.UsdGeom. A failed import throws before anything is
    // stored, so the next call tries again.
    auto found = modules->find(name);
    if (found == modules->end()) {
        found = modules->emplace(name, bp::import(bp::str(std::string("pxr.") + name))).first;
    }
    // A std::map does not move its nodes when it grows, so this reference survives later imports.
    return found->second;
}

// Two caches work together: `namespaces` holds the executed source, `helpers` the functions
// already taken from it. The source is keyed by its address, not its text, hence the need for
// static storage; the name is copied into a std::string and compared by content.
const bp::object& HelperFrom(const char* source, const char* file, const char* name)
{
    // One namespace per source, kept like the modules (GIL held, never
    // released).
    static auto* namespaces = new std::map<const char*, bp::object>();
    static auto* helpers = new std::map<std::pair<const char*, std::string>, bp::object>();
    auto found = helpers->find({source, name});
    if (found != helpers->end()) {
        return found->second;
    }
    auto space = namespaces->find(source);
    if (space == namespaces->end()) {
        bp::dict dict;
        // The helper code needs the builtins for its import statements and calls such as getattr.
        // PyEval_GetBuiltins returns a borrowed reference, so `borrowed` adds the one that the
        // handle will give back.
        dict["__builtins__"] = bp::handle<>(bp::borrowed(PyEval_GetBuiltins()));
        // On a syntax error Py_CompileString returns null, and bp::handle<> turns that into
        // error_already_set, which Call translates.
        bp::object code(bp::handle<>(Py_CompileString(source, file, Py_file_input)));
        // One dict serves as globals and locals, so the functions defined by the source can see
        // its imports and one another. The temporary handle drops the result and throws if
        // execution failed.
        bp::handle<>(PyEval_EvalCode(code.ptr(), dict.ptr(), dict.ptr()));
        // Stored after the source has run without an exception, so a half-executed namespace is
        // never reused.
        space = namespaces->emplace(source, dict).first;
    }
    // A name the source does not define raises KeyError here and leaves no entry behind.
    return helpers->emplace(std::make_pair(source, std::string(name)), space->second[name]).first->second;
}

const bp::object& Helper(const char* name) { return HelperFrom(kHelperSource, "<tavik-usd>", name); }

std::string PythonTypeName(const bp::object& object)
{
    return Py_TYPE(object.ptr())->tp_name;
}

std::string TakePythonError(const char* what)
{
    PyObject* raised = scripting::TakeRaisedException();
    if (raised == nullptr) {
        return std::string(what) + ": unknown Python error";
    }
    // The handle takes over the reference, which keeps `raised` alive for the fallback below.
    bp::object exception{bp::handle<>(raised)};
    try {
        return bp::extract<std::string>(Helper("_error_text")(exception))();
    } catch (const bp::error_already_set&) {
        // Producing the text can itself raise, for instance while the helper source is first
        // compiled. That second exception must not stay pending, and the message falls back to the
        // call and type name, such as "Usd.Attribute.Get: ValueError".
        PyErr_Clear();
        return std::string(what) + ": " + Py_TYPE(raised)->tp_name;
    }
}

void ThrowIfErrors(pxr::TfErrorMark& mark, const char* what)
{
    if (mark.IsClean()) {
        return;
    }
    // The text is gathered before Clear, which removes the errors being read. Commentaries "a" and
    // "b" give "a; b"; if they are all empty, the text stays empty and the fallback message is
    // used.
    std::string text;
    for (const pxr::TfError& error : mark) {
        text += (text.empty() ? "" : "; ") + error.GetCommentary();
    }
    mark.Clear();
    throw Error(text.empty() ? std::string(what) + ": error without a message" : text);
}

} // namespace tavik::usd::detail
