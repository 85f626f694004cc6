// The material of a surface without a generated shader: the fallback
// constants of its record's header, shaded through the same entry points
// and G-buffer packing as generated materials. Stands where a generated
// text stands: gbuffer.slang includes it for the G-buffer base pipeline;
// compiled with TAVIK_ANY_HIT it gives the any-hit entry instead.

#include "material_prelude.slang"

struct TavikConstants
{
    float3 color;
    float opacity;
    float3 emissive;
    float metallic;
    float roughness;
    bool vertexColour;
};

static TavikConstants tavikConstants;
static float4 tavikConstantVertexColour;

// Record flag: the vertex colour multiplies the colour, its alpha the opacity.
static const uint kTavikFlagVertexColour = 16;

// Header layout of a material record: colour, opacity, emissive, metallic,
// roughness and flags at bytes 0, 12, 16, 28, 32 and 36.
void tavikLoadParams(MaterialHeader header)
{
    const uint r = header.recordOffset;
    tavikConstants.color = tavikLoadFloat3(r);
    tavikConstants.opacity = tavikLoadFloat(r + 12);
    tavikConstants.emissive = tavikLoadFloat3(r + 16);
    tavikConstants.metallic = tavikLoadFloat(r + 28);
    tavikConstants.roughness = tavikLoadFloat(r + 32);
    tavikConstants.vertexColour = (tavikLoadWord(r + 36) & kTavikFlagVertexColour) != 0;
}

void tavikSetVertexData(TavikVertexData v)
{
    tavikConstantVertexColour = v.color0;
}

TavikSurface tavikEvaluate()
{
    TavikSurface s = tavikEmptySurface();
    s.baseColor = tavikConstants.color;
    s.metallic = tavikConstants.metallic;
    s.roughness = tavikConstants.roughness;
    s.specular = 1.0;
    s.emission = tavikConstants.emissive;
    s.opacity = tavikConstants.opacity;
    if (tavikConstants.vertexColour) {
        s.baseColor *= tavikConstantVertexColour.rgb;
        s.opacity *= tavikConstantVertexColour.a;
    }
    return s;
}

#ifdef TAVIK_ANY_HIT
#include "shadow_anyhit.slang"
#else
#include "gbuffer_material.slang"
#endif
