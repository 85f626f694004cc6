// A 10,000-line Python file in the code editor: the CPU of one frame in which
// a character is typed (edit, recolouring, drawing the visible lines), of
// colouring the whole file from scratch, and of scrolling by a page. Figures
// from one run; not a test.
#include "ui/codeeditor/CodeEditor.h"
#include "ui/widgets/DrawSurface.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tavik::ui::functions::CodeEditor;
using Clock = std::chrono::steady_clock;

// Counts what a panel would queue; measures like a monospace font.
class CountingSurface final : public tavik::ui::DrawSurface {
public:
    void Draw(float, float, float, float, const tavik::render::Color&) override { ++rects; }
    using DrawSurface::Draw;
    using DrawSurface::DrawText;
    void DrawText(std::string_view text, float, float, float, const tavik::render::Color&, tavik::render::Font) override
    {
        ++texts;
        bytes += text.size();
    }
    void DrawImage(const std::filesystem::path&, float, float, float, float, const tavik::render::Color&) override {}
    float MeasureTextWidth(std::string_view text, float, tavik::render::Font) const override
    {
        return 8.4f * static_cast<float>(text.size());
    }
    std::size_t rects = 0, texts = 0, bytes = 0;
};

std::string MakeScript(int lines)
{
    const char* block[] = {
        "@decorator(name=\"x\")",
        "class Shape{n}(Base):",
        "    \"\"\"A shape with a docstring",
        "    that spans two lines.\"\"\"",
        "",
        "    def area(self, scale: float = 1.5e-3) -> float:",
        "        # multiply the sides, then scale",
        "        result = self.width * self.height * scale  # inline",
        "        if result > 0x1F and not isinstance(result, int):",
        "            print(f\"area {result!r}\", 'ok', len([1, 2, 3]))",
        "        return result",
        "",
    };
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string line = block[i % 12];
        const std::size_t n = line.find("{n}");
        if (n != std::string::npos) {
            line.replace(n, 3, std::to_string(i));
        }
        text += line + "\n";
    }
    return text;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main()
{
    const bool glfw = glfwInit() == GLFW_TRUE; // key names; without a display keys match by code
    const std::string script = MakeScript(10000);
    CodeEditor editor;
    CountingSurface surface;
    editor.SetBounds(0, 0, 1000, 808); // 40 visible lines
    editor.SetFocused(true);

    // Colouring from scratch: a new text, then the line states of every line.
    constexpr int kColourRuns = 20;
    double colourMs = 1e9;
    for (int run = 0; run < kColourRuns; ++run) {
        editor.SetText(script);
        const auto start = Clock::now();
        editor.GetLineStates();
        colourMs = std::min(colourMs, Milliseconds(Clock::now() - start));
    }

    // Frames in the middle of the file: type one character, recolour, draw.
    editor.Select({5000, 20}, {5000, 20});
    editor.Draw(surface);
    constexpr int kFrames = 400;
    std::vector<double> frames;
    for (int i = 0; i < kFrames; ++i) {
        const auto start = Clock::now();
        editor.OnChar(i % 7 == 6 ? ' ' : 'a' + i % 26);
        editor.Draw(surface);
        frames.push_back(Milliseconds(Clock::now() - start));
        editor.OnTick(0.016);
    }
    std::sort(frames.begin(), frames.end());

    // Scrolling a page per frame, no edit.
    std::vector<double> scrolls;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        editor.OnScroll(i < 100 ? -13.0 : 13.0);
        editor.Draw(surface);
        scrolls.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(scrolls.begin(), scrolls.end());

    std::printf("code editor, %d lines (%zu bytes), key names %s\n", 10000, script.size(), glfw ? "from GLFW" : "by code");
    std::printf("colour whole file from scratch: %.3f ms (best of %d; goal < 20 ms)\n", colourMs, kColourRuns);
    std::printf("keystroke + recolour + draw, per frame: median %.3f ms, p95 %.3f ms, max %.3f ms (goal < 1 ms)\n",
                frames[frames.size() / 2], frames[frames.size() * 95 / 100], frames.back());
    std::printf("scroll + draw, per frame: median %.3f ms, p95 %.3f ms\n", scrolls[scrolls.size() / 2],
                scrolls[scrolls.size() * 95 / 100]);
    std::printf("undo steps kept: %zu\n", editor.GetUndoCount());
    if (glfw) {
        glfwTerminate();
    }
    return 0;
}
