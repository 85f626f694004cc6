/*
 * Turns the attributes of a component prim into values the interface can use. ParseBindings is the
 * main path: it splits each authored attribute name, checks the target against the prim's
 * definition, then takes the value apart into source, name and optional comparison. A binding that
 * fails a check is logged and skipped, so one bad attribute does not stop the others. The prim's
 * definition is dereferenced without a test and must be set.
 */
#include "ui/components/AttributeReading.h"

#include "logging/Logger.h"
#include "ui/schema/Tokens.h"

#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/path.h>
#include <pxr/sdf/types.h>

#include <array>

namespace tavik::ui {

using pxr::TfToken;

namespace {

// `problem` follows the attribute path directly, so callers begin it with ": ".
void Warn(const usd::PrimSnapshot& prim, const TfToken& attribute, const std::string& problem)
{
    logging::Logger::Log("Panel component " + prim.path.GetString() + "." + attribute.GetString() + problem,
                         logging::LogLevel::Warning);
}

// The component attributes a binding may drive.
bool IsBindingTarget(const TfToken& name)
{
    const auto* t = schema::Tokens();
    const std::array<const TfToken*, 14> targets{&t->visible, &t->text,      &t->label,         &t->checked,
                                                 &t->expanded, &t->enabled,  &t->color,         &t->options,
                                                 &t->offsetMin, &t->offsetMax, &t->preferredSize, &t->value,
                                                 &t->minimum,  &t->maximum};
    for (const TfToken* target : targets) {
        if (*target == name) {
            return true;
        }
    }
    return false;
}

// Namespace components of a property name ("binding:visible" -> 2).
std::vector<std::string> SplitNamespace(const std::string& name)
{
    // There is at least one part, even for an empty name, so callers may use front(). A trailing
    // colon yields an empty last part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t colon; (colon = name.find(':', start)) != std::string::npos; start = colon + 1) {
        parts.push_back(name.substr(start, colon - start));
    }
    parts.push_back(name.substr(start));
    return parts;
}

// The value a binding falls back to: the target's value when built, else the
// schema's default for it.
pxr::VtValue Fallback(const usd::PrimSnapshot& prim, const TfToken& target)
{
    // An attribute that is present but holds no value counts as missing here, and the schema's
    // default is used.
    if (const usd::AttributeSnapshot* attribute = prim.FindAttribute(target); attribute && !attribute->value.IsEmpty()) {
        return attribute->value;
    }
    if (const auto* declared = prim.definition->Find(target)) {
        return declared->fallback;
    }
    return {};
}

} // namespace

std::filesystem::path ReadAssetPath(const usd::PrimSnapshot& prim, const TfToken& name)
{
    const pxr::SdfAssetPath asset = ReadAttribute(prim, name, pxr::SdfAssetPath());
    if (!asset.GetResolvedPath().empty()) {
        return asset.GetResolvedPath();
    }
    if (!asset.GetEvaluatedPath().empty()) {
        return asset.GetEvaluatedPath();
    }
    return asset.GetAuthoredPath();
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    // A non-space character exists at this point, so the second search succeeds. For "  a b "
    // first is 2 and the last is 4, which keeps 3 characters: "a b".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<Binding> ParseBindings(const usd::PrimSnapshot& prim, bool inRowDelegate)
{
    const auto* t = schema::Tokens();
    std::vector<Binding> bindings;
    for (const usd::AttributeSnapshot& attribute : prim.attributes) {
        if (!attribute.authored) {
            continue;
        }
        const std::vector<std::string> parts = SplitNamespace(attribute.name.GetString());
        if (parts.front() != t->binding.GetString()) {
            continue;
        }
        // Exactly one name may follow the prefix: "binding" alone and "binding:a:b" are both
        // refused.
        if (parts.size() != 2 || attribute.typeName != pxr::SdfValueTypeNames->Token) {
            Warn(prim, attribute.name, ": expected a token named binding:<attribute>");
            continue;
        }
        Binding binding;
        binding.target = TfToken(parts[1]);
        const auto* declared = prim.definition->Find(binding.target);
        // Two separate conditions: the attribute must be one that bindings may drive at all, and
        // this prim's own type must declare it.
        if (!IsBindingTarget(binding.target) || declared == nullptr) {
            Warn(prim, attribute.name, ": invalid binding target for " + prim.typeName.GetString());
            continue;
        }
        // A value that is not a token becomes an empty expression, which has no dot and is refused
        // further down.
        const TfToken value = attribute.value.IsHolding<TfToken>() ? attribute.value.UncheckedGet<TfToken>() : TfToken();
        std::string expression = Trim(value.GetString());
        // Splits at the first '=' or '!'. In "model.kind != folder" op is 11, the literal starts
        // at 13 and trims to "folder", and the left side trims to "model.kind".
        if (const std::size_t op = expression.find_first_of("=!"); op != std::string::npos) {
            binding.hasComparison = true;
            binding.negate = expression[op] == '!';
            // substr throws when its start lies past the end, as it would for an expression ending
            // in a single "=". The test gives an empty literal instead.
            binding.literal = op + 2 <= expression.size() ? Trim(expression.substr(op + 2)) : std::string();
            const bool boolTarget = declared->typeName == pxr::SdfValueTypeNames->Bool;
            const bool validOperator = op + 1 < expression.size() && expression[op + 1] == '=';
            // A comparison needs a bool target and a two-character operator. Searching the literal
            // for further operator characters refuses "a === b" and chained comparisons.
            if (!boolTarget || !validOperator || binding.literal.empty() ||
                binding.literal.find_first_of("=!") != std::string::npos) {
                Warn(prim, attribute.name, ": invalid comparison " + expression);
                continue;
            }
            expression = Trim(expression.substr(0, op));
        }
        // Only the first dot separates, so "panel.a.b" gives the name "a.b", which is no valid
        // identifier and is refused.
        const std::size_t dot = expression.find('.');
        const std::string source = expression.substr(0, dot);
        const std::string name = dot == std::string::npos ? std::string() : expression.substr(dot + 1);
        if (dot == std::string::npos || !pxr::SdfPath::IsValidIdentifier(name) ||
            (source != t->model.GetString() && source != t->panel.GetString())) {
            Warn(prim, attribute.name, ": expected model.<role> or panel.<property>, found " + expression);
            continue;
        }
        binding.source = TfToken(source);
        binding.name = TfToken(name);
        if (binding.source == t->model && !inRowDelegate) {
            Warn(prim, attribute.name, ": model bindings require a row delegate");
            continue;
        }
        binding.fallback = Fallback(prim, binding.target);
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

} // namespace tavik::ui
