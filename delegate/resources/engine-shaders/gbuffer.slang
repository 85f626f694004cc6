// G-buffer pass of the surface batches without a generated material. The
// vertex stage is the one every surface pipeline shares ("vertexMain"; the
// point and wire looks draw with "vertexPoints" and "vertexWire", or
// "vertexWireLines" on devices without line fill); the fragment entries
// ("fragmentWithPicking", "fragmentShadow") come from the constant
// material, so the fallback constants are packed into the eight targets
// exactly as generated materials are.

#include "constant_material.slang"

struct PushBlock
{
    uint firstDraw;
};
[[vk::push_constant]] ConstantBuffer<PushBlock> push;

// `eyeScale` below 1 moves the vertex toward the eye along its view ray.
FragmentInput surfaceVertex(uint vertexIndex, uint drawIndex, float eyeScale)
{
    SurfaceVertex v = pullSurfaceVertex(push.firstDraw, drawIndex, vertexIndex);
    FragmentInput o;
    float4 viewPosition = mul(v.world, MVP.view);
    viewPosition.xyz *= eyeScale;
    o.position = mul(viewPosition, MVP.jitteredProjection);
    o.worldPosition = v.world.xyz;
    o.normal = v.normal;
    o.texcoord = v.texcoord;
    o.texcoord1 = v.texcoord1;
    o.color = v.color;
    o.materialOffset = v.draw.materialOffset * 16;
    o.source = v.draw.sourceIndex;
    o.surfaceFlags = v.generatedNormals > 0.5 ? kSurfaceFlagGeneratedNormals : 0;
    return o;
}

[shader("vertex")]
FragmentInput vertexMain(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    return surfaceVertex(vertexIndex, drawIndex, 1.0);
}

// FragmentInput with the point size, at the same locations.
struct PointOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(4)]] float2 texcoord : TEXCOORD0;
    [[vk::location(5)]] nointerpolation uint materialOffset : MATERIAL;
    [[vk::location(6)]] nointerpolation uint source : SOURCE;
    [[vk::location(7)]] nointerpolation uint surfaceFlags : FLAGS;
    [[vk::location(8)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(9)]] float4 color : COLOR0;
    float pointSize : SV_PointSize;
};

[shader("vertex")]
PointOutput vertexPoints(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    const FragmentInput v = surfaceVertex(vertexIndex, drawIndex, 1.0);
    PointOutput o;
    o.position = v.position;
    o.worldPosition = v.worldPosition;
    o.normal = v.normal;
    o.texcoord = v.texcoord;
    o.materialOffset = v.materialOffset;
    o.source = v.source;
    o.surfaceFlags = v.surfaceFlags;
    o.texcoord1 = v.texcoord1;
    o.color = v.color;
    o.pointSize = MVP.pointStyle.x;
    return o;
}

// Edges drawn over their own surface: a nudge toward the eye by a
// thousandth of the distance wins the depth test at any distance and
// keeps perspective edges where they are.
FragmentInput wireVertex(uint vertexIndex, uint drawIndex)
{
    FragmentInput o = surfaceVertex(vertexIndex, drawIndex, 0.999);
    o.surfaceFlags |= kSurfaceFlagWire;
    return o;
}

[shader("vertex")]
FragmentInput vertexWire(uint vertexIndex : SV_VertexID, uint drawIndex : SV_DrawIndex)
{
    return wireVertex(vertexIndex, drawIndex);
}

// The wire as a line list, one record per draw (`push.firstDraw`) with
// twice its index count from twice its first index: line vertex 2e + end
// is corner (e + end) mod 3 of the record's triangle e / 3.
[shader("vertex")]
FragmentInput vertexWireLines(uint lineVertex : SV_VertexID)
{
    const DrawRecord draw = bindlessBuffers[kDraws].Load<DrawRecord>(push.firstDraw * 32);
    const uint edge = lineVertex / 2;
    const uint corner = edge - edge % 3 + (edge % 3 + lineVertex % 2) % 3;
    const int vertexIndex = int(bindlessBuffers[kIndices].Load(corner * 4)) + draw.vertexOffset;
    return wireVertex(uint(vertexIndex), 0);
}
