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

// Texture coordinates of the hit: the batch's indices are absolute, and
// each 16-byte packed attribute keeps u and v in its last two words.
float2 tavikAttributeTexcoord(TavikMaskedGeometry geometry, uint vertex)
{
    float* uv = (float*)(geometry.attributeAddress + 16ull * uint64_t(vertex) + 8ull);
    return float2(uv[0], uv[1]);
}

float2 tavikHitTexcoord(TavikMaskedGeometry geometry, float2 barycentrics)
{
    uint* index = (uint*)(geometry.indexAddress + 12ull * uint64_t(PrimitiveIndex()));
    const float2 t0 = tavikAttributeTexcoord(geometry, index[0]);
    const float2 t1 = tavikAttributeTexcoord(geometry, index[1]);
    const float2 t2 = tavikAttributeTexcoord(geometry, index[2]);
    return t0 * (1.0 - barycentrics.x - barycentrics.y) + t1 * barycentrics.x + t2 * barycentrics.y;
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
    v.texcoord0 = tavikHitTexcoord(geometry, attributes.barycentrics);
    v.texcoord1 = v.texcoord0;
    v.color0 = float4(1.0);
    v.viewPosition = frame.cameraPosition.xyz;
    tavikShadingVertex = v;
    tavikFrontFacing = HitKind() == HIT_KIND_TRIANGLE_FRONT_FACE;
    tavikLoadParams(tavikMaterialHeader(geometry.materialOffset * 16u));
    tavikSetVertexData(v);
    if (tavikEvaluate().opacity < 0.5)
        IgnoreHit();
}
