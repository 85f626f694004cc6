/*
 * Hands the tests MaterialX documents, read from files or inline text, that resolve their node
 * definitions in one material library shared by the whole process.
 */
#include "MaterialTestSupport.h"

#include <MaterialXFormat/XmlIo.h>

#include <stdexcept>

namespace mx = MaterialX;

namespace vynengine::material::testing {

std::filesystem::path ResourceDirectory()
{
    return TAVIK_TEST_RESOURCE_DIR;
}

std::shared_ptr<const MaterialLibrary> InstalledLibrary()
{
    // If loading throws, the static stays unset, so the next call tries again. After a success the
    // same library is returned to every caller.
    static const std::shared_ptr<const MaterialLibrary> library = [] {
        std::string error;
        std::shared_ptr<const MaterialLibrary> loaded =
            SharedMaterialLibrary(ResourceDirectory() / "materialx", &error);
        if (!loaded) {
            throw std::runtime_error("test library: " + error);
        }
        return loaded;
    }();
    return library;
}

mx::DocumentPtr ReadFixture(const std::string& name)
{
    mx::DocumentPtr document = mx::createDocument();
    mx::readFromXmlFile(document, mx::FilePath(std::string(TAVIK_TEST_FIXTURE_DIR) + "/" + name));
    document->setDataLibrary(InstalledLibrary()->document);
    return document;
}

mx::DocumentPtr ReadDocumentText(const std::string& xml)
{
    mx::DocumentPtr document = mx::createDocument();
    // The text holds only the elements inside the root. The root is added here, so `xml` must not
    // bring its own.
    mx::readFromXmlString(document, "<?xml version=\"1.0\"?>\n<materialx version=\"1.39\">\n" + xml + "\n</materialx>\n");
    document->setDataLibrary(InstalledLibrary()->document);
    return document;
}

} // namespace vynengine::material::testing
