// G-buffer pass of the surface batches without a generated material: the
// fragment stage shades with the material record's constants and writes
// the eight targets the lighting pass reads.

#include "surface_vertex.slang"

struct PushBlock
{
    uint firstDraw;
};
[[vk::push_constant]] ConstantBuffer<PushBlock> push;

struct VertexOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(2)]] float4 currentClip : CURRENTCLIP;
    [[vk::location(3)]] float4 previousClip : PREVIOUSCLIP;
    [[vk::location(4)]] float2 texcoord : TEXCOORD0;
    [[vk::location(5)]] nointerpolation uint materialOffset : MATERIAL;
    [[vk::location(6)]] nointerpolation uint source : SOURCE;
};

[shader("vertex")]
VertexOutput vertexMain(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    SurfaceVertex v = pullSurfaceVertex(push.firstDraw, drawIndex, vertexIndex);
    VertexOutput o;
    o.position = mul(mul(v.world, MVP.view), MVP.jitteredProjection);
    o.worldPosition = v.world.xyz;
    o.normal = v.normal;
    // Velocity is measured without the jitter, which moves both frames alike.
    float4 jitter = float4(MVP.jitter[3].xy, 0.0, 0.0);
    o.currentClip = o.position - jitter * o.position.w;
    o.previousClip = mul(mul(v.world, MVP.previousView), MVP.jitteredProjection);
    o.previousClip -= jitter * o.previousClip.w;
    o.texcoord = v.texcoord;
    o.materialOffset = v.draw.materialOffset * 16;
    o.source = v.draw.sourceIndex;
    return o;
}

struct GBufferOutput
{
    float4 baseColorMetallic : SV_Target0;
    float4 normalRoughness : SV_Target1;
    float4 emissionSpecular : SV_Target2;
    float4 material : SV_Target3; // transmission, unlit
    uint4 layers : SV_Target4;
    float2 velocity : SV_Target5;
    int primId : SV_Target6;
    int instanceId : SV_Target7;
};

[shader("fragment")]
GBufferOutput fragmentWithPicking(VertexOutput input, bool frontFacing : SV_IsFrontFace)
{
    MaterialConstants m = loadMaterialConstants(input.materialOffset);
    if (m.opacity < 0.5)
        discard;
    float3 n = normalize(input.normal);
    if (!frontFacing)
        n = -n;
    GBufferOutput o;
    o.baseColorMetallic = float4(m.color, m.metallic);
    o.normalRoughness = float4(n, m.roughness);
    o.emissionSpecular = float4(m.emissive, 1.0);
    o.material = float4(0.0);
    o.layers = uint4(0);
    float2 current = input.currentClip.xy / input.currentClip.w;
    float2 previous = input.previousClip.xy / input.previousClip.w;
    // In uv units: the flipped viewport maps clip y = +1 to uv y = 0.
    o.velocity = (current - previous) * float2(0.5, -0.5);
    uint2 ids = pickingIds[input.source];
    o.instanceId = int(ids.x);
    o.primId = int(ids.y);
    return o;
}

// Shadow maps of the no-library path: constant materials are never masked,
// so the cut-out test only honours the record's opacity.
[shader("fragment")]
void fragmentShadow(VertexOutput input)
{
    if (loadMaterialConstants(input.materialOffset).opacity < 0.5)
        discard;
}
