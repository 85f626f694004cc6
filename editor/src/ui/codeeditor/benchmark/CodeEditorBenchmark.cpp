// A 10,000-line Python file in the code editor: the CPU of one frame in which
// a character is typed (edit, recolouring, drawing the visible lines as
// glyphs on the real renderer, recording), of colouring the whole file from
// scratch, and of scrolling by a page. The editor draws onto a panel on a
// window (needs an X display); each frame is presented. Figures from one
// run; not a test.
#include "services/benchmarks/PrivateDisplay.h"
#include "ui/codeeditor/CodeEditor.h"
#include "ui/panels/tests/PanelFrames.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tavik::ui::functions::CodeEditor;
using Clock = std::chrono::steady_clock;

// The scripting panel's arrangement: the editor draws onto its panel.
class EditorPanel final : public tavik::ui::Panel {
public:
    void Draw() override
    {
        Panel::Draw();
        editor.Draw(*this);
    }
    CodeEditor editor;
};

// CPU time of this thread in milliseconds: what the main loop spends.
double ThreadMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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

int main(int, char** argv)
{
    if (int const status = tavik::app::bench::RunOnPrivateDisplay(argv); status >= 0)
        return status;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "code_editor_benchmark: needs an X display (the editor draws on a window)\n");
        return 1;
    }
    tavik::ui::frames::RendererWindow window(1000, 808, "code_editor_benchmark");
    tavik::render::VulkanDevice& device = window.device;
    const std::string script = MakeScript(10000);
    EditorPanel panel;
    CodeEditor& editor = panel.editor;
    const VkExtent2D extent = device.GetExtent();
    panel.SetBounds(0, 0, static_cast<int>(extent.width), static_cast<int>(extent.height));
    editor.SetBounds(0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height));
    editor.SetFocused(true);
    const std::vector<tavik::ui::Panel*> panels{&panel};

    // Colouring from scratch: a new text, then the line states of every line.
    constexpr int kColourRuns = 20;
    double colourMs = 1e9;
    for (int run = 0; run < kColourRuns; ++run) {
        editor.SetText(script);
        const auto start = Clock::now();
        editor.GetLineStates();
        colourMs = std::min(colourMs, Milliseconds(Clock::now() - start));
    }

    // One frame: `input`, then draw, record and present; main-thread CPU of
    // the whole turn, and of the input and the drawing alone.
    struct Frame {
        double turn, edit;
    };
    const auto frame = [&](const auto& input) {
        const double start = ThreadMilliseconds();
        input();
        const double edited = ThreadMilliseconds();
        tavik::ui::frames::PresentFrame(device, panels);
        return Frame{ThreadMilliseconds() - start, edited - start};
    };

    // Frames in the middle of the file: type one character, recolour, draw.
    editor.Select({5000, 20}, {5000, 20});
    for (int i = 0; i < 30; ++i) // the visible glyphs reach the atlas
        tavik::ui::frames::PresentFrame(device, panels);
    constexpr int kFrames = 400;
    std::vector<double> frames, edits;
    for (int i = 0; i < kFrames; ++i) {
        const Frame f = frame([&] { editor.OnChar(i % 7 == 6 ? ' ' : 'a' + i % 26); });
        frames.push_back(f.turn);
        edits.push_back(f.edit);
        editor.OnTick(0.016);
    }
    std::sort(frames.begin(), frames.end());
    std::sort(edits.begin(), edits.end());

    // Scrolling a page per frame, no edit.
    std::vector<double> scrolls;
    for (int i = 0; i < 200; ++i)
        scrolls.push_back(frame([&] { editor.OnScroll(i < 100 ? -13.0 : 13.0); }).turn);
    std::sort(scrolls.begin(), scrolls.end());

    std::printf("code editor, %d lines (%zu bytes), drawn at %ux%u: %zu rectangles, %zu text runs a frame\n", 10000,
                script.size(), extent.width, extent.height, panel.GetRectCommands().size(),
                panel.GetTextCommands().size());
    std::printf("colour whole file from scratch: %.3f ms (best of %d; goal < 20 ms)\n", colourMs, kColourRuns);
    std::printf("keystroke + recolour + draw + record, main-thread CPU per frame: median %.3f ms, p95 %.3f ms, "
                "max %.3f ms (goal < 1 ms); the keystroke alone median %.3f ms\n",
                frames[frames.size() / 2], frames[frames.size() * 95 / 100], frames.back(), edits[edits.size() / 2]);
    std::printf("scroll + draw + record, main-thread CPU per frame: median %.3f ms, p95 %.3f ms\n",
                scrolls[scrolls.size() / 2], scrolls[scrolls.size() * 95 / 100]);
    std::printf("undo steps kept: %zu\n", editor.GetUndoCount());
    panel.ReleaseRenderResources(device);
    return 0;
}
