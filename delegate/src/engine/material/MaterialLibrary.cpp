/*
 * Reads the MaterialX libraries below a root folder into one document, shares that document
 * between its holders and sets up generation contexts from it. Loading turns failures into a null
 * result with a message, and a mutex-guarded table of weak pointers in front of it avoids repeated
 * loads. ConfigureGenContext then connects the document's colour, unit and metadata definitions to
 * a context.
 */
#include "MaterialLibrary.h"

#include <MaterialXCore/Unit.h>
#include <MaterialXFormat/Util.h>
#include <MaterialXGenShader/DefaultColorManagementSystem.h>
#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/ShaderGenerator.h>
#include <MaterialXGenShader/UnitSystem.h>

#include <exception>

#include <map>
#include <mutex>

namespace mx = MaterialX;

namespace vynengine::material {

namespace {

void _SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

} // namespace

std::shared_ptr<MaterialLibrary> LoadMaterialLibrary(const std::filesystem::path& root, std::string* error)
{
    const std::filesystem::path libraries = root / "libraries";
    std::error_code ec;
    // This runs outside the try block, so it uses the error_code overload, which gives false for a
    // failed lookup instead of throwing.
    if (!std::filesystem::is_directory(libraries / "targets", ec)) {
        _SetError(error, "MaterialX standard library not found at " + libraries.string());
        return nullptr;
    }
    try {
        auto library = std::make_shared<MaterialLibrary>();
        library->root = root;
        const mx::FileSearchPath loadPath(root.string());
        mx::FilePathVec folders{mx::FilePath("libraries")};
        // The second folder is optional; without it the standard libraries are loaded alone.
        if (std::filesystem::is_directory(root / "tavik", ec)) {
            folders.emplace_back("tavik");
        }
        mx::DocumentPtr document = mx::createDocument();
        const mx::StringSet files = mx::loadLibraries(folders, loadPath, document);
        if (files.empty()) {
            _SetError(error, "No MaterialX libraries loaded from " + root.string());
            return nullptr;
        }
        std::string message;
        if (!document->validate(&message)) {
            _SetError(error, "Invalid MaterialX libraries in " + root.string() + ": " + message);
            return nullptr;
        }
        library->document = document;
        // Search order follows the order of these calls, so a file present in both places is taken
        // from the libraries folder.
        library->searchPath.append(mx::FilePath(libraries.string()));
        library->searchPath.append(mx::FilePath(root.string()));
        return library;
    } catch (const std::exception& e) {
        _SetError(error, std::string("Failed to load MaterialX libraries: ") + e.what());
        return nullptr;
    }
}

std::shared_ptr<const MaterialLibrary> SharedMaterialLibrary(const std::filesystem::path& root, std::string* error)
{
    static std::mutex mutex;
    // Weak pointers let the document be freed with its last holder. The table entry stays and is
    // refilled by the next request.
    static std::map<std::filesystem::path, std::weak_ptr<const MaterialLibrary>> loaded;
    std::error_code ec;
    // The canonical form lets different spellings of one folder, such as a path containing "..",
    // share an entry.
    std::filesystem::path key = std::filesystem::weakly_canonical(root, ec);
    if (ec) {
        key = root;
    }
    // The lock is held through the load, so simultaneous requests for one root cause a single
    // load; requests for other roots wait as well.
    std::lock_guard lock(mutex);
    if (std::shared_ptr<const MaterialLibrary> held = loaded[key].lock()) {
        return held;
    }
    std::shared_ptr<const MaterialLibrary> library = LoadMaterialLibrary(root, error);
    // A failed load stores an empty weak pointer, so the next call tries again.
    loaded[key] = library;
    return library;
}

void ConfigureGenContext(const MaterialLibrary& library, mx::GenContext& context)
{
    mx::ShaderGenerator& generator = context.getShaderGenerator();
    const std::string& target = generator.getTarget();
    for (const mx::FilePath& path : library.searchPath) {
        context.registerSourceCodeSearchPath(path);
    }

    mx::DefaultColorManagementSystemPtr colorManagement = mx::DefaultColorManagementSystem::create(target);
    colorManagement->loadLibrary(library.document);
    generator.setColorManagementSystem(colorManagement);

    mx::UnitSystemPtr units = mx::UnitSystem::create(target);
    units->loadLibrary(library.document);
    mx::UnitConverterRegistryPtr registry = mx::UnitConverterRegistry::create();
    units->setUnitConverterRegistry(registry);
    for (const char* unitType : {"distance", "angle"}) {
        // A unit type that the library does not define is skipped and gets no converter.
        if (mx::UnitTypeDefPtr def = library.document->getUnitTypeDef(unitType)) {
            registry->addUnitConverter(def, mx::LinearUnitConverter::create(def));
        }
    }
    generator.setUnitSystem(units);

    // Fills in a default only, so a distance unit already set in the options is kept.
    if (context.getOptions().targetDistanceUnit.empty()) {
        context.getOptions().targetDistanceUnit = "meter";
    }
    generator.registerShaderMetadata(library.document, context);
}

} // namespace vynengine::material
