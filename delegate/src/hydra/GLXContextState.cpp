/*
 * Captures the calling thread's current GLX display, drawables and context, or takes all four as
 * given, and makes them current on request.
 */
#include "GLXContextState.h"

#include <GL/glx.h>

namespace pxr {

GarchGLXContextState::GarchGLXContextState()
    : display(glXGetCurrentDisplay()), drawable(glXGetCurrentDrawable()), readDrawable(glXGetCurrentReadDrawable()),
      context(glXGetCurrentContext())
{
}

GarchGLXContextState::GarchGLXContextState(HdTavikXDisplay* display_, HdTavikGLXDrawable drawable_,
                                           HdTavikGLXDrawable readDrawable_, HdTavikGLXContext context_)
    : display(display_), drawable(drawable_), readDrawable(readDrawable_), context(context_)
{
}

bool GarchGLXContextState::MakeCurrent() const
{
    if (!display) {
        return false;
    }
    // GLX rejects a null context paired with a drawable, so both drawables are passed as None
    // whatever this state holds.
    if (!context) {
        return glXMakeContextCurrent(display, None, None, nullptr) == True;
    }
    return glXMakeContextCurrent(display, drawable, readDrawable, context) == True;
}

} // namespace pxr
