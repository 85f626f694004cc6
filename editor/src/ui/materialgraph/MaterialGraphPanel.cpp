/*
 * Shows the bound material of the selected prim as a graph and forwards the user's changes to the
 * materialgraph functions. OnTick compares the stage's selection with the last one seen and marks
 * the graph dirty when they differ; BuildGraphModel refills the model or keeps a message for the
 * empty view. Edits go through a fresh EditContext carrying the current stage and undo history. An
 * import is split by a file choice that may come much later: the first half checks the mesh and
 * opens the chooser, the second checks stage and mesh again before it authors.
 */
#include "ui/materialgraph/MaterialGraphPanel.h"

#include "logging/Logger.h"
#include "scene/MaterialXImport.h"
#include "scene/StageSelection.h"
#include "services/ReadableFile.h"
#include "ui/materialgraph/MaterialXFileChooser.h"
#include "ui/schema/Tokens.h"
#include "usd/Error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tavik::ui {

namespace {

using logging::LogLevel;
using logging::Logger;

constexpr char kImport[] = "Import MaterialX: ";
const pxr::TfToken kMesh("Mesh");

// Compares in lower case, so "Wood.MTLX" passes, while "wood.mtlx.bak" has the extension ".bak"
// and does not.
bool IsMaterialXPath(const std::string& file)
{
    std::string extension = std::filesystem::path(file).extension().string();
    // std::tolower is defined only for unsigned char values and EOF, hence the unsigned parameter
    // for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mtlx";
}

// `prim` is written only once the path has passed as a prim path, so a caller that passes in an
// invalid one can tell a prim of another type from no selection at all.
bool IsMesh(const usd::Stage& stage, const pxr::SdfPath& path, usd::Prim* prim = nullptr)
{
    if (!stage || path.IsEmpty() || !path.IsPrimPath()) {
        return false;
    }
    usd::Prim found = stage.GetPrimAtPath(path);
    if (prim != nullptr) {
        *prim = found;
    }
    return found && found.IsA(kMesh);
}

} // namespace

MaterialGraphPanel::MaterialGraphPanel()
    : _emptyGraphMessage(materialgraph::kNoSelectedObject), _dialogOwner(std::make_shared<char>())
{
    BindCommand(pxr::TfToken("importMaterialX"), [this](CommandArgs const&) { _ImportMaterialX(); });
}

// A file chosen after the panel is gone finds the owner released.
MaterialGraphPanel::~MaterialGraphPanel() { _dialogOwner.reset(); }

pxr::TfToken MaterialGraphPanel::GetPanelType() const { return schema::Tokens()->MaterialGraphPanel; }

void MaterialGraphPanel::SetStage(usd::Stage stage)
{
    // Setting the same stage again must keep the "#inputs" positions, as no prim stores them.
    if (stage == GetStage()) {
        return;
    }
    // The keys are node ids built from prim paths; an equal path in the new stage would otherwise
    // pick up a position from the old one.
    _inputsNodePositions.clear();
    GraphPanel::SetStage(std::move(stage));
    // Empty stands for no selection, so the next tick marks the graph dirty if the new stage has
    // one.
    _watchedSelection = pxr::SdfPath();
    _emptyGraphMessage = materialgraph::kNoSelectedObject;
}

void MaterialGraphPanel::OnTick(double seconds)
{
    GraphPanel::OnTick(seconds);
    const pxr::SdfPath path = _CurrentSelectedPath();
    if (path != _watchedSelection) {
        _watchedSelection = path;
        MarkGraphDirty();
    }
}

void MaterialGraphPanel::BuildGraphModel(GraphModel& model)
{
    try {
        if (std::optional<std::string> message = materialgraph::BuildMaterialGraph(
                GetStage(), _CurrentSelectedPath(), _inputsNodePositions, model)) {
            _emptyGraphMessage = std::move(*message);
        }
    } catch (const usd::Error& error) {
        // The error can come halfway through the build, so whatever was already added to the model
        // is dropped.
        model.Clear();
        _emptyGraphMessage = error.what();
        Logger::Log(std::string("Material graph: ") + error.what(), LogLevel::Warning);
    }
}

char const* MaterialGraphPanel::GetEmptyGraphMessage() const { return _emptyGraphMessage.c_str(); }

bool MaterialGraphPanel::CommitNodeMove(GraphModel& model, std::string const& nodeId)
{
    return materialgraph::CommitNodeMove(_EditContext(), model, nodeId, _inputsNodePositions);
}

bool MaterialGraphPanel::CanConnectPorts(GraphPortRef const& a, GraphPortRef const& b) const
{
    return materialgraph::CanConnectPorts(GetStage(), a, b);
}

bool MaterialGraphPanel::ConnectPorts(GraphPortRef const& a, GraphPortRef const& b)
{
    return materialgraph::ConnectPorts(_EditContext(), a, b);
}

bool MaterialGraphPanel::DisconnectPort(GraphPortRef const& port)
{
    return materialgraph::DisconnectPort(_EditContext(), port);
}

bool MaterialGraphPanel::SetNodeExpansion(std::string const& nodeId, GraphNodeExpansion expansion)
{
    return materialgraph::SetNodeExpansion(_EditContext(), nodeId, expansion);
}

std::optional<MaterialGraphPanel::ShadingPort> MaterialGraphPanel::ResolvePort(GraphPortRef const& ref) const
{
    try {
        return materialgraph::ResolvePort(GetStage(), ref);
    } catch (const usd::Error&) {
        return std::nullopt;
    }
}

pxr::SdfPath MaterialGraphPanel::_CurrentSelectedPath() const
{
    try {
        return scene::GetStageSelectedPrimPath(GetStage());
    } catch (const usd::Error&) {
        // A failed query counts as no selection, so OnTick can call this every tick without a
        // handler of its own.
        return pxr::SdfPath();
    }
}

materialgraph::EditContext MaterialGraphPanel::_EditContext() const
{
    // The history is a raw, non-owning pointer: make a context for one edit and do not store it.
    return materialgraph::EditContext{GetStage(), GetClipboard().get()};
}

void MaterialGraphPanel::_ImportMaterialX()
{
    const pxr::SdfPath path = _CurrentSelectedPath();
    const usd::Stage stage = GetStage();
    usd::Prim prim;
    try {
        // With nothing selected, `prim` stays invalid and the user is asked to select a mesh; with
        // a light selected, it is valid and the message names its path.
        if (!IsMesh(stage, path, &prim)) {
            Logger::Log(prim ? kImport + path.GetString() + " is not a mesh (only meshes are supported)"
                             : std::string(kImport) + "select a mesh to apply the material to",
                        LogLevel::Warning);
            return;
        }
    } catch (const usd::Error& error) {
        Logger::Log(kImport + std::string(error.what()), LogLevel::Warning);
        return;
    }
    const MaterialXFileChooser& chooser = GetMaterialXFileChooser();
    // Calling an empty std::function would throw std::bad_function_call.
    if (!chooser) {
        Logger::Log(std::string(kImport) + "no file dialog is available", LogLevel::Warning);
        return;
    }
    // The mesh and the stage of this moment, not of when the file comes.
    chooser([owner = std::weak_ptr<char>(_dialogOwner), this, path, stage](std::string const& file) {
        // The weak pointer does not keep the owner alive and has to be tested before `this` is
        // used. No lock is taken, so this relies on the panel being destroyed on the same main
        // thread that runs the callback.
        if (!owner.expired()) {
            _ImportMaterialXFile(path, file, stage);
        }
    });
}

void MaterialGraphPanel::_ImportMaterialXFile(pxr::SdfPath const& meshPath, std::string const& file,
                                              usd::Stage const& startedFor)
{
    const usd::Stage stage = GetStage();
    if (!(stage == startedFor)) {
        Logger::Log(std::string(kImport) + "the stage changed while the file dialog was open; " + file +
                        " was not imported",
                    LogLevel::Warning);
        return;
    }
    try {
        if (!IsMesh(stage, meshPath)) {
            Logger::Log(kImport + meshPath.GetString() + " is no longer a mesh in the stage", LogLevel::Warning);
            return;
        }
    } catch (const usd::Error&) {
        Logger::Log(kImport + meshPath.GetString() + " is no longer a mesh in the stage", LogLevel::Warning);
        return;
    }
    if (!IsMaterialXPath(file)) {
        Logger::Log(std::string(kImport) + "unsupported file type (only .mtlx is supported): " + file,
                    LogLevel::Warning);
        return;
    }
    // A named pipe or a device would block the read until someone writes.
    if (const std::string problem = app::ReadableFileProblem(file); !problem.empty()) {
        Logger::Log(kImport + app::PrintablePath(file) + ": " + problem, LogLevel::Error);
        return;
    }
    scene::MaterialXImportResult result;
    // `result` is filled by reference inside the step and read after it, for the error as well as
    // for the success messages.
    const bool imported = materialgraph::RecordEdit(_EditContext(), "Import MaterialX", "Import MaterialX", [&] {
        return scene::ImportMaterialXAndBind(stage, file, meshPath, result);
    });
    if (!imported) {
        // RecordEdit has already logged a thrown usd::Error, so only an error reported through the
        // result is logged here.
        if (!result.error.empty()) {
            Logger::Log(kImport + result.error, LogLevel::Error);
        }
        return;
    }
    std::string bound = kImport + std::string("bound ") + result.materialPath.GetString() + " to " +
                        meshPath.GetString();
    if (result.boundSubsetCount != 0) {
        bound += " and " + std::to_string(result.boundSubsetCount) + " of its subsets";
    }
    Logger::Log(bound, LogLevel::Info);
    if (!result.replacedMaterialPath.IsEmpty()) {
        Logger::Log(kImport + std::string("removed the replaced material ") + result.replacedMaterialPath.GetString(),
                    LogLevel::Info);
    }
    // For a bound material /Looks/Wood, the path named here is its parent, /Looks.
    if (result.materialCount > 1) {
        Logger::Log(kImport + file + " holds " + std::to_string(result.materialCount) +
                        " materials; the first was bound, the others are available under " +
                        result.materialPath.GetParentPath().GetString(),
                    LogLevel::Info);
    }
    // The selection need not have changed, so OnTick alone would not pick up the new binding.
    MarkGraphDirty();
    NotifyStageEdited();
}

} // namespace tavik::ui
