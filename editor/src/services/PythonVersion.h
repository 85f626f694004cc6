#pragma once

// Version ("major.minor") of the embedded CPython, taken from the interpreter
// the build embeds, so installed paths such as "python/bin/python3.<minor>"
// follow whichever interpreter is shipped.
namespace tavik::app {

inline constexpr char kPythonVersion[] = TAVIK_PYTHON_VERSION;

} // namespace tavik::app
