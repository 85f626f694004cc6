// Traces one ray per pixel along +Z through the square [-1, 1]^2 and writes
// 2 where it hits geometry and 1 where it misses.
[[vk::binding(0, 0)]] RaytracingAccelerationStructure scene;
[[vk::binding(1, 0)]] [format("r32ui")] RWTexture2D<uint> hitMask;

struct Payload
{
    uint value;
};

[shader("raygeneration")]
void rayGenMain()
{
    const uint2 pixel = DispatchRaysIndex().xy;
    const float2 size = float2(DispatchRaysDimensions().xy);
    const float2 ndc = (float2(pixel) + 0.5) / size * 2.0 - 1.0;
    RayDesc ray;
    ray.Origin = float3(ndc, -1.0);
    ray.Direction = float3(0.0, 0.0, 1.0);
    ray.TMin = 0.001;
    ray.TMax = 10.0;
    Payload payload;
    payload.value = 0;
    TraceRay(scene, RAY_FLAG_NONE, 0xFF, 0, 0, 0, ray, payload);
    hitMask[pixel] = payload.value;
}

[shader("miss")]
void missMain(inout Payload payload)
{
    payload.value = 1;
}

[shader("closesthit")]
void closestHitMain(inout Payload payload, BuiltInTriangleIntersectionAttributes attributes)
{
    payload.value = 2;
}
