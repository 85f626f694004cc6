#pragma once

// The advance of one column of the editor's monospace font at `size`, read
// from the installed font file once per process; 0 when the file cannot be
// read. The code editor falls back to it where the surface cannot measure
// text (no renderer yet).
namespace tavik::ui::functions {

float MonospaceAdvance(float size);

} // namespace tavik::ui::functions
