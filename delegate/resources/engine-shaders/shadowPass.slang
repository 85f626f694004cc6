// Depth-only surface passes: shadow-map layers ("vertexMain" with
// "fragmentMain", "vertexMasked" for masked materials' "fragmentShadow")
// and the transmissive back depth, which pushes the camera's jittered
// view-projection in place of a light's.

#include "surface_vertex.slang"

struct ShadowPush
{
    float4x4 lightViewProjection;
    uint firstDraw;
};
[[vk::push_constant]] ConstantBuffer<ShadowPush> push;

struct DepthOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION; // for the clip planes
};

[shader("vertex")]
DepthOutput vertexMain(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    SurfaceVertex v = pullSurfaceVertex(push.firstDraw, drawIndex, vertexIndex);
    DepthOutput o;
    o.position = mul(v.world, push.lightViewProjection);
    o.worldPosition = v.world.xyz;
    return o;
}

// What a masked material's coverage test needs, at the G-buffer's locations.
struct MaskedOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(4)]] float2 texcoord : TEXCOORD0;
    [[vk::location(5)]] nointerpolation uint materialOffset : MATERIAL;
    [[vk::location(6)]] nointerpolation uint source : SOURCE;
    [[vk::location(8)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(9)]] float4 color : COLOR0;
};

[shader("vertex")]
MaskedOutput vertexMasked(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    SurfaceVertex v = pullSurfaceVertex(push.firstDraw, drawIndex, vertexIndex);
    MaskedOutput o;
    o.position = mul(v.world, push.lightViewProjection);
    o.worldPosition = v.world.xyz;
    o.normal = v.normal;
    o.texcoord = v.texcoord;
    o.texcoord1 = v.texcoord1;
    o.color = v.color;
    o.materialOffset = v.draw.materialOffset * 16;
    o.source = v.draw.sourceIndex;
    return o;
}

[shader("fragment")]
void fragmentMain(DepthOutput input)
{
    tavikClip(input.worldPosition);
}
