// Any-hit entry point of ray-traced shadows for masked materials. Included
// after the generated text by MakeAnyHitMaterialSource, with TAVIK_ANY_HIT
// defined before the prelude (textures then sample level 0).
//
// Hits are described by tavikRayGeometry[InstanceID()]: the material and the
// bindless buffers holding the triangle indices and the first texcoord set.

struct TavikShadowPayload
{
    float visibility;
};

float2 tavikHitTexcoord(TavikRayGeometry geometry, float2 barycentrics)
{
    if (geometry.texcoordBuffer == 0xFFFFFFFFu)
        return float2(0.0);
    uint3 index = bindlessBuffers[NonUniformResourceIndex(geometry.indexBuffer)].Load3(PrimitiveIndex() * 12);
    ByteAddressBuffer texcoords = bindlessBuffers[NonUniformResourceIndex(geometry.texcoordBuffer)];
    float2 t0 = asfloat(texcoords.Load2(index.x * 8));
    float2 t1 = asfloat(texcoords.Load2(index.y * 8));
    float2 t2 = asfloat(texcoords.Load2(index.z * 8));
    return t0 * (1.0 - barycentrics.x - barycentrics.y) + t1 * barycentrics.x + t2 * barycentrics.y;
}

[shader("anyhit")]
void anyHitShadow(inout TavikShadowPayload payload, BuiltInTriangleIntersectionAttributes attributes)
{
    TavikRayGeometry geometry = tavikRayGeometry[InstanceID()];
    TavikVertexData v;
    v.fragCoord = float4(0.0);
    v.position = WorldRayOrigin() + WorldRayDirection() * RayTCurrent();
    v.normal = -WorldRayDirection();
    v.tangent = float3(0.0);
    v.bitangent = float3(0.0);
    v.texcoord0 = tavikHitTexcoord(geometry, attributes.barycentrics);
    v.texcoord1 = v.texcoord0;
    v.color0 = float4(1.0);
    v.viewPosition = frame.viewPosition.xyz;
    tavikShadingVertex = v;
    tavikFrontFacing = HitKind() == HIT_KIND_TRIANGLE_FRONT_FACE;
    tavikLoadParams(tavikMaterialHeaders[geometry.materialIndex]);
    tavikSetVertexData(v);
    TavikSurface s = tavikEvaluate();
    if (s.opacity < 0.5)
        IgnoreHit();
}
