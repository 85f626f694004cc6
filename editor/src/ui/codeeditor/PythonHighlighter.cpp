/*
 * Classifies Python text one line at a time, giving each byte a SyntaxClass that SyntaxColor turns
 * into a colour. All that passes between lines is `state`: 0 for ordinary code, 1 or 2 inside a
 * triple-quoted string opened with single or double quotes. A call therefore needs the state that
 * the line before it left behind. Within a line one scan from left to right tries comment, string,
 * number, decorator and word in that order, and each branch consumes its whole token, so the
 * contents of a string are not looked at again.
 */
#include "ui/codeeditor/PythonHighlighter.h"

#include "ui/codeeditor/TextRules.h"

#include <array>
#include <string_view>
#include <unordered_set>

namespace tavik::ui::functions {

namespace {

using WordSet = std::unordered_set<std::string_view>;

// The set stores views, which is sound because string literals live as long as the program.
const WordSet& Keywords()
{
    static const WordSet words{"and",   "as",     "assert", "async",    "await", "break", "class",  "continue",
                               "def",   "del",    "elif",   "else",     "except", "finally", "for", "from",
                               "global", "if",    "import", "in",       "is",    "lambda", "nonlocal", "not",
                               "or",    "pass",   "raise",  "return",   "try",   "while", "with",   "yield",
                               "match", "case",   "type"};
    return words;
}

// Looked up after Keywords, so a word in both sets, such as type, is coloured as a keyword.
const WordSet& Builtins()
{
    static const WordSet words{
        "abs",        "all",          "any",        "ascii",      "bin",           "bool",        "breakpoint",
        "bytearray",  "bytes",        "callable",   "chr",        "classmethod",   "compile",     "complex",
        "delattr",    "dict",         "dir",        "divmod",     "enumerate",     "eval",        "exec",
        "filter",     "float",        "format",     "frozenset",  "getattr",       "globals",     "hasattr",
        "hash",       "help",         "hex",        "id",         "input",         "int",         "isinstance",
        "issubclass", "iter",         "len",        "list",       "locals",        "map",         "max",
        "memoryview", "min",          "next",       "object",     "oct",           "open",        "ord",
        "pow",        "print",        "property",   "range",      "repr",          "reversed",    "round",
        "set",        "setattr",      "slice",      "sorted",     "staticmethod",  "str",         "sum",
        "super",      "tuple",        "type",       "vars",       "zip",           "__import__",  "Exception",
        "ValueError", "TypeError",    "KeyError",   "IndexError", "RuntimeError",  "AttributeError",
        "ImportError", "StopIteration", "NotImplementedError", "OSError"};
    return words;
}

bool IsPrefixByte(char c) { return std::string_view("rRbBuUfF").find(c) != std::string_view::npos; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWord(char c) { return IsWordByte(static_cast<unsigned char>(c)); }

// Index just past three `quote`s in a row from `from` (a backslash skips the
// byte after it), or npos.
std::size_t FindTripleQuote(std::string_view text, std::size_t from, char quote)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote && i + 2 < text.size() && text[i + 1] == quote && text[i + 2] == quote) {
            return i + 3;
        }
    }
    return std::string_view::npos;
}

// A `to` beyond the buffer is cut off at its size.
void Fill(std::vector<std::uint8_t>& classes, std::size_t from, std::size_t to, SyntaxClass c)
{
    for (std::size_t i = from; i < to && i < classes.size(); ++i) {
        classes[i] = static_cast<std::uint8_t>(c);
    }
}

} // namespace

// On entry `state` describes the start of this line, on return the start of the next. `classes` is
// resized to the text, so its old contents do not matter.
void HighlightLine(std::string_view text, std::uint8_t& state, std::vector<std::uint8_t>& classes)
{
    classes.assign(text.size(), static_cast<std::uint8_t>(SyntaxClass::Plain));
    std::size_t i = 0;
    // The line starts inside a triple-quoted string. Without closing quotes the whole line is
    // string and `state` stays as it is for the next line; otherwise the scan goes on right behind
    // them.
    if (state == 1 || state == 2) {
        const std::size_t end = FindTripleQuote(text, 0, state == 1 ? '\'' : '"');
        if (end == std::string_view::npos) {
            Fill(classes, 0, text.size(), SyntaxClass::String);
            return;
        }
        Fill(classes, 0, end, SyntaxClass::String);
        state = 0;
        i = end;
    }
    // Only blanks so far (also right after a string closed from the line
    // before): an at sign here starts a decorator.
    bool lineStart = true;
    // Set after def or class so that the next word is coloured as the name being defined. Blanks
    // keep it, while strings and punctuation clear it: in "def (x" the x stays plain.
    bool definitionNext = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // Saved before it is cleared, so that an at sign can tell a decorator from the operator in
        // "a @ b".
        const bool wasLineStart = lineStart;
        lineStart = false;
        // A # inside a string does not get here, because the string branch has already stepped
        // over it.
        if (c == '#') {
            Fill(classes, i, text.size(), SyntaxClass::Comment);
            return;
        }
        std::size_t quoteAt = std::string_view::npos;
        if (c == '\'' || c == '"') {
            // One or two prefix letters directly before a quote belong to the string: at the r of
            // rb'x' the quote is found at i + 2. Without such a quote, as in "return", the letter
            // falls through to the word branch.
            quoteAt = i;
        } else if (IsPrefixByte(c) && (i == 0 || !IsWord(text[i - 1]))) {
            if (i + 1 < text.size() && (text[i + 1] == '\'' || text[i + 1] == '"')) {
                quoteAt = i + 1;
            } else if (i + 2 < text.size() && IsPrefixByte(text[i + 1]) && (text[i + 2] == '\'' || text[i + 2] == '"')) {
                quoteAt = i + 2;
            }
        }
        if (quoteAt != std::string_view::npos) {
            definitionNext = false;
            const char quote = text[quoteAt];
            // Needs three equal quotes in a row, so an empty '' takes the single-quoted path and
            // closes at its second quote.
            const bool triple = quoteAt + 2 < text.size() && text[quoteAt + 1] == quote && text[quoteAt + 2] == quote;
            std::size_t end = std::string_view::npos;
            if (triple) {
                end = FindTripleQuote(text, quoteAt + 3, quote);
                if (end == std::string_view::npos) {
                    // The two values keep the kind of quote apart, because only the same kind can
                    // close the string on a later line.
                    state = quote == '\'' ? 1 : 2;
                }
            } else {
                for (std::size_t k = quoteAt + 1; k < text.size(); ++k) {
                    // The byte after a backslash cannot close the string: in 'a\'b' the middle
                    // quote is skipped and the last one ends it.
                    if (text[k] == '\\') {
                        ++k;
                    } else if (text[k] == quote) {
                        end = k + 1;
                        break;
                    }
                }
            }
            // An unclosed string colours the rest of the line. If it is single-quoted, `state`
            // stays 0 and the next line starts as ordinary code.
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            Fill(classes, i, stop, SyntaxClass::String);
            i = stop;
            continue;
        }
        // A leading dot counts only before a digit, so .5 is a number while the dot in x.y is
        // punctuation. The match is loose: word bytes and dots simply continue the number, which
        // covers 0xFF and 1_000.
        if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            std::size_t k = i + 1;
            while (k < text.size()) {
                if (IsWord(text[k]) || text[k] == '.') {
                    // A sign continues the number only straight after an e: 1e-5 is one token, 1-5
                    // is two numbers with an operator between them.
                    ++k;
                } else if ((text[k] == '+' || text[k] == '-') && (text[k - 1] == 'e' || text[k - 1] == 'E')) {
                    ++k;
                } else {
                    break;
                }
            }
            Fill(classes, i, k, SyntaxClass::Number);
            i = k;
            continue;
        }
        if (c == '@' && wasLineStart) {
            // Takes the at sign and the dotted name, and stops at the bracket: in "@app.route(x)"
            // the part "@app.route" is coloured.
            std::size_t k = i + 1;
            while (k < text.size() && (IsWord(text[k]) || text[k] == '.')) {
                ++k;
            }
            Fill(classes, i, k, SyntaxClass::Decorator);
            i = k;
            continue;
        }
        if (IsWord(c)) {
            std::size_t k = i;
            while (k < text.size() && IsWord(text[k])) {
                ++k;
            }
            const std::string_view name = text.substr(i, k - i);
            SyntaxClass cls = SyntaxClass::Plain;
            // Looks only at the byte directly before the word. It keeps attributes such as x.print
            // from being coloured as builtins.
            const bool afterDot = i > 0 && text[i - 1] == '.';
            // The order decides: a name after def wins over everything, so "def print" gives a
            // definition, and True or self keep their class even after a dot.
            if (definitionNext) {
                cls = SyntaxClass::Definition;
            } else if (name == "True" || name == "False" || name == "None") {
                cls = SyntaxClass::Constant;
            } else if (name == "self" || name == "cls") {
                cls = SyntaxClass::SelfParameter;
            } else if (afterDot) {
                cls = SyntaxClass::Plain;
            } else if (Keywords().count(name)) {
                cls = SyntaxClass::Keyword;
            } else if (Builtins().count(name)) {
                cls = SyntaxClass::Builtin;
            }
            // The class is tested as well as the name, so that a def or class standing after a dot
            // does not turn the next word into a definition.
            definitionNext = cls == SyntaxClass::Keyword && (name == "def" || name == "class");
            Fill(classes, i, k, cls);
            i = k;
            continue;
        }
        // "." and any other punctuation.
        definitionNext = false;
        ++i;
    }
}

// The table is indexed by the enum's value, so its order must follow SyntaxClass. A value past the
// end gets the colour of plain text.
render::Color SyntaxColor(SyntaxClass syntaxClass)
{
    static constexpr std::array<render::Color, 10> kColors{{
        {0.86f, 0.89f, 0.94f, 1.0f}, // Plain
        {0.8f, 0.56f, 0.95f, 1.0f},  // Keyword
        {0.45f, 0.75f, 0.95f, 1.0f}, // Builtin
        {0.95f, 0.62f, 0.45f, 1.0f}, // Constant
        {0.62f, 0.82f, 0.48f, 1.0f}, // String
        {0.95f, 0.72f, 0.45f, 1.0f}, // Number
        {0.47f, 0.53f, 0.62f, 1.0f}, // Comment
        {0.95f, 0.82f, 0.4f, 1.0f},  // Decorator
        {0.98f, 0.86f, 0.52f, 1.0f}, // Definition
        {0.92f, 0.56f, 0.58f, 1.0f}, // SelfParameter
    }};
    const auto index = static_cast<std::size_t>(syntaxClass);
    return index < kColors.size() ? kColors[index] : kColors[0];
}

} // namespace tavik::ui::functions
