#pragma once
// GarchGLXContextState: the GLX state current on the calling thread (display,
// draw and read drawables, context). OpenUSD's Garch is not installable
// here; this is the small part of it the delegate uses, under Garch's name.

#include <pxr/tf/pxr.h>

// Xlib's and GLX's types by their own names, without their headers, whose
// macros (None, Bool, Status ...) would reach every includer.
struct _XDisplay;
struct __GLXcontextRec;

namespace pxr {

using HdTavikXDisplay = ::_XDisplay;        // Display
using HdTavikGLXContext = ::__GLXcontextRec*; // GLXContext
using HdTavikGLXDrawable = unsigned long;   // GLXDrawable, GLXPbuffer (XID)

class GarchGLXContextState final {
public:
    // The current state.
    GarchGLXContextState();
    GarchGLXContextState(HdTavikXDisplay* display, HdTavikGLXDrawable drawable, HdTavikGLXDrawable readDrawable,
                         HdTavikGLXContext context);

    // A context is current with its display.
    bool IsValid() const { return display && context; }
    // Makes this state current; a state without a context releases the
    // current one (on this state's display). False when GLX refuses.
    bool MakeCurrent() const;

    HdTavikXDisplay* display = nullptr;
    HdTavikGLXDrawable drawable = 0;
    HdTavikGLXDrawable readDrawable = 0;
    HdTavikGLXContext context = nullptr;
};

} // namespace pxr
