/*
 * Gets the column width without a renderer by opening the font in a temporary glyph atlas and
 * scaling one glyph's advance linearly to the requested size.
 */
#include "ui/codeeditor/MonospaceAdvance.h"

#include "logging/Logger.h"
#include "render/GlyphAtlas.h"
#include "services/FileLocations.h"

#include <exception>

namespace tavik::ui::functions {

float MonospaceAdvance(float size)
{
    // The advance of "M" per unit of size; the font is monospaced.
    static const float perUnit = [] {
        try {
            render::GlyphAtlas atlas;
            atlas.Open(app::AssetDirectory() / "fonts" / "SourceCodePro-Regular.ttf");
            return atlas.ResolveGlyph(U'M').advance;
        } catch (const std::exception& error) {
            logging::Logger::Log(std::string("Code editor: no monospace font metrics: ") + error.what(),
                                 logging::LogLevel::Warning);
            // A failure is kept as well: the static stays 0, so the file is not tried again and
            // the warning is logged once.
            return 0.0f;
        }
    }();
    return perUnit * size;
}

} // namespace tavik::ui::functions
