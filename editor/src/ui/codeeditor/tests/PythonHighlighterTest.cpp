// Python colouring: one class per byte, and the string state carried from
// line to line.
#include "ui/codeeditor/CodeEditor.h"
#include "ui/codeeditor/tests/EditorKeys.h"
#include "ui/codeeditor/PythonHighlighter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::ui::functions {
namespace {

// Classes as one letter per byte: . plain, k keyword, b builtin, c constant,
// s string, n number, # comment, @ decorator, d definition, p self/cls.
std::string Classes(std::string_view line, std::uint8_t& state)
{
    static const char kLetters[] = ".kbcsn#@dp";
    std::vector<std::uint8_t> classes;
    HighlightLine(line, state, classes);
    std::string letters;
    for (std::uint8_t c : classes) {
        letters += kLetters[c];
    }
    return letters;
}

TEST(PythonHighlighter, ClassesEveryByteOfALine)
{
    const struct {
        std::string_view line;
        std::string_view classes;
    } cases[] = {
        {"def print(self):", "kkk.ddddd.pppp.."},
        {"def (x)", "kkk...."},
        {"class A: pass", "kkkkk.d..kkkk"},
        {"x.print + x.None", "............cccc"},
        {"print(type)", "bbbbb.kkkk."},
        {"a = 'b#c'  # d", "....sssss..###"},
        {"'unterminated", "sssssssssssss"},
        {"rb'x' f\"y\" bar", "sssss.ssss...."},
        {"1e-5 0x1F .5 1_000 1.5.2", "nnnn.nnnn.nn.nnnnn.nnnnn"},
        {"  @app.route(1)", "..@@@@@@@@@@.n."},
        {"a @ b", "....."},
        {"'a\\'b' True", "ssssss.cccc"},
        {"self.cls = cls", "pppp.ppp...ppp"},
        {"match = 1", "kkkkk...n"},
        {"\xC3\xA9_x = 2", ".......n"},
    };
    for (const auto& c : cases) {
        std::uint8_t state = 0;
        EXPECT_EQ(Classes(c.line, state), std::string(c.classes)) << c.line;
        EXPECT_EQ(state, 0) << c.line;
    }
}

TEST(PythonHighlighter, TripleQuotesCarryOverLines)
{
    std::uint8_t state = 0;
    EXPECT_EQ(Classes("x = '''a", state), "....ssss");
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Classes("\"\"\" # not a comment", state), "sssssssssssssssssss");
    EXPECT_EQ(state, 1) << "the other quote does not close it";
    EXPECT_EQ(Classes("\\'''' @deco", state), "sssss.@@@@@") << "closes; then as at a line start";
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Classes("s = \"\"\"doc\"\"\" + 1", state), "....sssssssss...n");
    EXPECT_EQ(Classes("\"\"\"open", state), "sssssss");
    EXPECT_EQ(state, 2);

    // The editor keeps the state at the start of every line.
    CodeEditor editor;
    editor.SetText("a = 1\ns = \"\"\"\nin # string\n\"\"\"\nb = '''\n'''\n");
    EXPECT_EQ(editor.GetLineStates(), (std::vector<std::uint8_t>{0, 0, 2, 2, 0, 1, 0}));
}


// Recolouring after an edit starts at the edit; whatever the edits, the
// states are those of the same text coloured from scratch.
TEST(PythonHighlighter, LineStatesAfterEditsMatchAFreshColouring)
{
    test::Keys k("a = 1\nb = 2\nc = 3\nd = 4\ne = 5\n", {1, 0});
    const auto fresh = [](const std::string& text) {
        CodeEditor editor;
        editor.SetText(text);
        return editor.GetLineStates();
    };
    const auto check = [&](const char* step) {
        EXPECT_EQ(k.editor.GetLineStates(), fresh(k.Text())) << step << ":\n" << k.Text();
    };
    check("start");
    k.Type("'''");
    check("a string opens");
    k.Press(GLFW_KEY_ENTER);
    k.Type("x");
    check("a new line inside it");
    k.editor.Select({3, 0}, {3, 0});
    k.Type("'''");
    check("closed further down");
    k.editor.Select({1, 0}, {1, 3});
    k.Press(GLFW_KEY_DELETE);
    check("the opening removed");
    k.editor.Select({0, 0}, {5, 0});
    k.Control(GLFW_KEY_SLASH);
    check("comments over several lines");
    k.Control(GLFW_KEY_Z);
    check("undo");
    k.editor.Select({1, 1}, {1, 1});
    k.Type("\"\"\"");
    check("another opening");
    if (test::GlfwAvailable()) {
        k.Control(GLFW_KEY_X);
        check("a cut line");
        k.Control(GLFW_KEY_END);
        k.Control(GLFW_KEY_X);
        check("the last line cut");
    }
}

} // namespace
} // namespace tavik::ui::functions
