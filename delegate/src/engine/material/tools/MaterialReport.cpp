// tavik_material_inspect: generates the materials of a .mtlx file with
// "gentavik" and prints, per material, its masked / transmissive flags, the
// parameter layout, the texture bindings, the primvars, the notes and the
// generated Slang text.
//
//   tavik_material_inspect [--library <materialx root>] <file.mtlx> [material]

#include "MaterialGenerator.h"
#include "MaterialLibrary.h"

#include <vynengine/MaterialSystem.h>

#include <MaterialXCore/Document.h>
#include <MaterialXFormat/XmlIo.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace mx = MaterialX;
using namespace vynengine::material;

namespace {

// Returns the exit code as well as printing, so main can return the call directly. Asking for
// --help therefore also ends with 2, the same as a wrong argument count.
int _Usage()
{
    std::cerr << "usage: tavik_material_inspect [--library <materialx root>] <file.mtlx> [material]\n";
    return 2;
}

// Materials first; a document without any is inspected by its surface shaders.
std::vector<mx::NodePtr> _Materials(const mx::DocumentPtr& document)
{
    std::vector<mx::NodePtr> found = document->getMaterialNodes();
    // The fallback applies only when there is no material node at all. As soon as the document has
    // one, its loose surface shaders are left out of the list.
    if (found.empty()) {
        for (const mx::NodePtr& node : document->getNodes()) {
            if (node->getType() == "surfaceshader") {
                found.push_back(node);
            }
        }
    }
    return found;
}

void _Print(const mx::NodePtr& material, const MaterialInstance& instance)
{
    // The parameter layout, id and source belong to the shader, while flags, textures, primvars
    // and notes belong to the instance. The pointer is dereferenced unchecked, so an instance
    // passed here must carry a shader.
    const MaterialShader& shader = *instance.shader;
    std::printf("== %s\n", material->getNamePath().c_str());
    std::printf("shader id: %016llx\n", static_cast<unsigned long long>(shader.hash));
    std::printf("masked: %s\ntransmissive: %s\n", instance.masked ? "yes" : "no",
                instance.transmissive ? "yes" : "no");
    std::printf("parameters: %u bytes\n", shader.parameterBytes);
    for (const TavikParameter& p : shader.parameters) {
        std::printf("  %5u %3u %-9s %s  (%s)\n", p.offset, p.size, p.type.c_str(), p.variable.c_str(),
                    p.path.c_str());
    }
    std::printf("textures: %zu\n", instance.textures.size());
    for (const MaterialTextureBinding& t : instance.textures) {
        std::printf("  offset %u sampler %u colorspace '%s' file '%s'\n", t.offset, t.sampler, t.colorSpace.c_str(),
                    t.file.c_str());
    }
    std::printf("primvars: %zu\n", instance.primvars.size());
    for (const TavikPrimvarUse& p : instance.primvars) {
        std::printf("  channel %d '%s'\n", p.channel, p.name.c_str());
    }
    for (const std::string& message : instance.messages) {
        std::printf("note: %s\n", message.c_str());
    }
    std::printf("-- Slang --\n%s\n", shader.source.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string root = TAVIK_DEFAULT_MATERIALX_ROOT;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The bound check keeps argv[++i] inside the array. The increment also steps over the
        // folder, so it is not collected as a positional argument.
        if (arg == "--library" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            return _Usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        return _Usage();
    }

    std::string error;
    std::shared_ptr<MaterialLibrary> library = LoadMaterialLibrary(root, &error);
    if (!library) {
        std::cerr << "tavik_material_inspect: " << error << "\n";
        return 1;
    }
    mx::DocumentPtr document = mx::createDocument();
    try {
        mx::readFromXmlFile(document, mx::FilePath(positional[0]));
    } catch (const std::exception& e) {
        std::cerr << "tavik_material_inspect: cannot read " << positional[0] << ": " << e.what() << "\n";
        return 1;
    }
    // The library is attached by reference rather than copied in, and this must precede
    // generation, which needs it to resolve the node definitions the materials use.
    document->setDataLibrary(library->document);

    std::vector<mx::NodePtr> materials = _Materials(document);
    if (positional.size() == 2) {
        // Compares the plain node name, not the name path that the report prints. A name that
        // matches nothing empties the list and ends in the error below.
        std::erase_if(materials, [&](const mx::NodePtr& node) { return node->getName() != positional[1]; });
    }
    if (materials.empty()) {
        std::cerr << "tavik_material_inspect: no material to generate in " << positional[0] << "\n";
        return 1;
    }

    MaterialGenerator generator(library, PrimvarAliases());
    // One failing material does not stop the others: its message goes to stderr, the loop goes on,
    // and the exit code is 1 if the count is not zero.
    int failures = 0;
    for (const mx::NodePtr& material : materials) {
        try {
            // Generate runs before _Print is entered, so a material that throws there leaves no
            // half-written report on stdout.
            _Print(material, generator.Generate(material));
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
