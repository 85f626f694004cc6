// Any-hit entry point of ray-traced shadows for masked materials. Included
// after a material's text (MakeAnyHitMaterialSource, or the constant
// material) with TAVIK_ANY_HIT defined before the prelude, so textures
// sample level 0 and parameters load through device addresses.
//
// A hit's draw is tavikMaskedGeometry[InstanceID() + GeometryIndex()]: the
// instance's custom index is its first masked record and every geometry of
// the bottom level has the next one. The payload is shadowRTX.slang's.

struct TavikShadowPayload
{
    float visibility;
};

#include "vertex_extras.slang"

// The hit's interpolated vertex data: the batch's indices are absolute,
// each 16-byte packed attribute keeps u and v in its last two words, and
// the extras (when the material record flags them) sit at the record's
// offset from the attributes' start.
struct TavikHitVertex
{
    float2 texcoord0;
    float2 texcoord1;
    float4 color;
};

TavikHitVertex tavikCornerVertex(TavikMaskedGeometry geometry, uint vertex, uint extrasOffset)
{
    TavikHitVertex c;
    float* uv = (float*)(geometry.attributeAddress + 16ull * uint64_t(vertex) + 8ull);
    c.texcoord0 = float2(uv[0], uv[1]);
    c.texcoord1 = c.texcoord0;
    c.color = float4(1.0);
    if (extrasOffset != 0xFFFFFFFFu) {
        uint* words = (uint*)(geometry.attributeAddress + uint64_t(extrasOffset) + 16ull * uint64_t(vertex));
        const VertexExtras extras = decodeVertexExtras(uint4(words[0], words[1], words[2], words[3]));
        c.texcoord1 = extras.texcoord1;
        c.color = extras.color;
    }
    return c;
}

TavikHitVertex tavikHitVertex(TavikMaskedGeometry geometry, float2 barycentrics)
{
    const uint record = geometry.materialOffset * 16u;
    const uint extrasOffset = (tavikLoadWord(record + kRecordFlags) & kFlagVertexExtras) != 0
                                  ? tavikLoadWord(record + kRecordExtrasOffset)
                                  : 0xFFFFFFFFu;
    uint* index = (uint*)(geometry.indexAddress + 12ull * uint64_t(PrimitiveIndex()));
    const TavikHitVertex c0 = tavikCornerVertex(geometry, index[0], extrasOffset);
    const TavikHitVertex c1 = tavikCornerVertex(geometry, index[1], extrasOffset);
    const TavikHitVertex c2 = tavikCornerVertex(geometry, index[2], extrasOffset);
    const float3 w = float3(1.0 - barycentrics.x - barycentrics.y, barycentrics.x, barycentrics.y);
    TavikHitVertex h;
    h.texcoord0 = c0.texcoord0 * w.x + c1.texcoord0 * w.y + c2.texcoord0 * w.z;
    h.texcoord1 = c0.texcoord1 * w.x + c1.texcoord1 * w.y + c2.texcoord1 * w.z;
    h.color = c0.color * w.x + c1.color * w.y + c2.color * w.z;
    return h;
}

[shader("anyhit")]
void anyHitShadow(inout TavikShadowPayload payload, BuiltInTriangleIntersectionAttributes attributes)
{
    const TavikMaskedGeometry geometry = tavikMaskedGeometry[InstanceID() + GeometryIndex()];
    if (geometry.materialOffset == 0xFFFFFFFFu)
        return;
    tavikMaterialData = geometry.materialDataAddress;
    tavikImageBase = geometry.firstImage;
    TavikVertexData v;
    v.fragCoord = float4(0.0);
    v.position = WorldRayOrigin() + WorldRayDirection() * RayTCurrent();
    v.normal = -WorldRayDirection();
    v.tangent = float3(0.0);
    v.bitangent = float3(0.0);
    const TavikHitVertex hit = tavikHitVertex(geometry, attributes.barycentrics);
    v.texcoord0 = hit.texcoord0;
    v.texcoord1 = hit.texcoord1;
    v.color0 = hit.color;
    v.viewPosition = frame.cameraPosition.xyz;
    tavikShadingVertex = v;
    tavikFrontFacing = HitKind() == HIT_KIND_TRIANGLE_FRONT_FACE;
    tavikLoadParams(tavikMaterialHeader(geometry.materialOffset * 16u));
    tavikSetVertexData(v);
    if (tavikEvaluate().opacity < 0.5)
        IgnoreHit();
}
