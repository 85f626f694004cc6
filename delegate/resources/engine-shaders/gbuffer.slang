// G-buffer pass of the surface batches without a generated material. The
// vertex stage is the one every surface pipeline shares; the fragment
// entries ("fragmentWithPicking", "fragmentShadow") come from the constant
// material, so the fallback constants are packed into the eight targets
// exactly as generated materials are.

#include "constant_material.slang"

struct PushBlock
{
    uint firstDraw;
};
[[vk::push_constant]] ConstantBuffer<PushBlock> push;

[shader("vertex")]
FragmentInput vertexMain(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    SurfaceVertex v = pullSurfaceVertex(push.firstDraw, drawIndex, vertexIndex);
    FragmentInput o;
    o.position = mul(mul(v.world, MVP.view), MVP.jitteredProjection);
    o.worldPosition = v.world.xyz;
    o.normal = v.normal;
    // Velocity is measured without the jitter, which moves both frames alike.
    float4 jitter = float4(MVP.jitter[3].xy, 0.0, 0.0);
    o.currentClip = o.position - jitter * o.position.w;
    o.previousClip = mul(mul(v.world, MVP.previousView), MVP.jitteredProjection);
    o.previousClip -= jitter * o.previousClip.w;
    o.texcoord = v.texcoord;
    o.texcoord1 = v.texcoord1;
    o.color = v.color;
    o.materialOffset = v.draw.materialOffset * 16;
    o.source = v.draw.sourceIndex;
    return o;
}
