/*
 * Turns a cull style into a face number: 1 drops back faces, 2 drops front faces, 0 drops none.
 */
#include "vynengine/Frame.h"

namespace vynengine {

int32_t CulledFaces(CullStyle style, bool doubleSided)
{
    switch (style) {
    case CullStyle::Back:
        return 1;
    case CullStyle::Front:
        return 2;
    case CullStyle::BackUnlessDoubleSided:
        return doubleSided ? 0 : 1;
    case CullStyle::NoOpinion:
    case CullStyle::Nothing:
        return 0;
    }
    return 0;
}

} // namespace vynengine
