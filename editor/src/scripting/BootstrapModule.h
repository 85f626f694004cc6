#pragma once

// The Python source the host evaluates once into its private globals, under
// the file name kBootstrapFileName. Every later call into Python is a call of
// one of its functions (_setup, _activate, _create_venv, _run) by name with
// string arguments.
namespace tavik::scripting {

inline constexpr char kBootstrapFileName[] = "<tavik-bootstrap>";

extern const char* const kBootstrapSource;

} // namespace tavik::scripting
