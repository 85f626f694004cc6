#pragma once

#include "usd/sdr/ShaderNode.h"

#include "usd/PythonObject.h"
#include <pxr/tf/token.h>

#include <string>
#include <vector>

namespace tavik::usd::sdr {

// The shader definition registry (SdrRegistry): the process-wide singleton,
// filled by the Sdr discovery plug-ins on first use (the first call may
// parse definition files). Lookups of unknown identifiers give a null node.
class Registry {
public:
    // Which versions a query admits (SdrVersionFilter).
    enum VersionFilter { VersionFilterDefaultOnly, VersionFilterAllVersions };

    static Registry& GetInstance();

    std::vector<pxr::TfToken> GetShaderNodeIdentifiers(const pxr::TfToken& family = pxr::TfToken(),
                                                       VersionFilter filter = VersionFilterDefaultOnly) const;
    std::vector<std::string> GetShaderNodeNames(const pxr::TfToken& family = pxr::TfToken()) const;
    std::vector<pxr::TfToken> GetAllShaderNodeSourceTypes() const;
    std::vector<std::string> GetSearchURIs() const;

    // `sourceTypePriority` orders the source types tried ("glslfx", ...);
    // empty takes the first definition found.
    ShaderNode GetShaderNodeByIdentifier(const pxr::TfToken& identifier,
                                         const std::vector<pxr::TfToken>& sourceTypePriority = {}) const;
    ShaderNode GetShaderNodeByIdentifierAndType(const pxr::TfToken& identifier, const pxr::TfToken& sourceType) const;
    ShaderNode GetShaderNodeByName(const std::string& name, const std::vector<pxr::TfToken>& sourceTypePriority = {},
                                   VersionFilter filter = VersionFilterDefaultOnly) const;
    ShaderNode GetShaderNodeByNameAndType(const std::string& name, const pxr::TfToken& sourceType,
                                          VersionFilter filter = VersionFilterDefaultOnly) const;
    std::vector<ShaderNode> GetShaderNodesByIdentifier(const pxr::TfToken& identifier) const;
    std::vector<ShaderNode> GetShaderNodesByFamily(const pxr::TfToken& family = pxr::TfToken(),
                                                   VersionFilter filter = VersionFilterDefaultOnly) const;

private:
    Registry();

    PythonObject _object;
};

} // namespace tavik::usd::sdr
