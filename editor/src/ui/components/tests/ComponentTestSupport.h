#pragma once

#include "ui/components/ComponentTree.h"
#include "ui/components/tests/RecordingHost.h"
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/layer.h>

#include <map>
#include <string>
#include <vector>

namespace tavik::ui::test {

// Fixtures are written compactly ("def Label \"L\" { float z = 2 string text = \"x\" }");
// .usda wants braces and statements on lines of their own, so this breaks
// lines after each brace and after each value at brace level.
inline std::string ToUsdaLines(const std::string& text)
{
    std::string out;
    int depth = 0; // inside (...) or [...]
    auto copyString = [&](std::size_t& i) {
        out += text[i++];
        while (i < text.size() && text[i] != '"') {
            out += text[i++];
        }
        if (i < text.size()) {
            out += text[i++];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            copyString(i);
        } else if (c == '(' || c == '[') {
            ++depth;
            out += text[i++];
        } else if (c == ')' || c == ']') {
            --depth;
            out += text[i++];
        } else if (depth == 0 && (c == '{' || c == '}')) {
            out += c == '{' ? "{\n" : "\n}\n";
            ++i;
        } else if (depth == 0 && c == '=') {
            out += text[i++];
            while (i < text.size() && text[i] == ' ') {
                out += text[i++];
            }
            if (i < text.size() && text[i] == '"') {
                copyString(i);
            } else if (i < text.size() && (text[i] == '(' || text[i] == '[')) {
                int nested = 0;
                do {
                    nested += (text[i] == '(' || text[i] == '[') ? 1 : (text[i] == ')' || text[i] == ']') ? -1 : 0;
                    if (text[i] == '"') {
                        copyString(i);
                        continue;
                    }
                    out += text[i++];
                } while (i < text.size() && nested > 0);
            } else {
                while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '}') {
                    out += text[i++];
                }
            }
            out += '\n';
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A stage whose root layer is the given .usda text, read by the real Usd.
inline usd::Stage StageFromText(const std::string& usda)
{
    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("fixture.usda");
    if (!layer->ImportFromString("#usda 1.0\n" + ToUsdaLines(usda))) {
        ADD_FAILURE() << "fixture does not parse";
    }
    // The stage keeps the layer alive once opened.
    static std::vector<pxr::SdfLayerRefPtr> kept;
    kept.push_back(layer);
    return usd::Stage::Open(pxr::SdfLayerHandle(layer));
}

// Commands as the panel would receive them.
struct CommandLog {
    struct Entry {
        pxr::TfToken command;
        std::string text;
        bool checked;
        int optionIndex;
        double value;
        int modifiers;
        pxr::TfToken argument;
    };
    CommandDispatch Dispatch()
    {
        return [this](const pxr::TfToken& command, const CommandArgs& args) {
            entries.push_back({command, std::string(args.text), args.checked, args.optionIndex, args.value,
                               args.modifiers, args.argument});
        };
    }
    std::vector<Entry> entries;
};

// The components under "/Panel" of a fixture.
inline ComponentTree BuildFrom(const std::string& usda, const CommandDispatch& dispatch = {})
{
    usd::Stage stage = StageFromText(usda);
    return ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath("/Panel")), dispatch);
}

} // namespace tavik::ui::test
