// Shadow rays for material any-hit tests: one ray per pixel along +z through
// [-1, 1]^2; the visibility image gets 1 where the ray reaches the miss
// shader and 0 where a hit was accepted. Set 4 keeps clear of the material
// sets 0 to 3.

[[vk::binding(0, 4)]] RaytracingAccelerationStructure tavikTestScene;
[[vk::binding(1, 4)]] [format("r32f")] RWTexture2D<float> tavikTestVisibility;

// Must match shadow_anyhit.slang.
struct TavikShadowPayload
{
    float visibility;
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
    TavikShadowPayload payload;
    payload.visibility = 0.0;
    TraceRay(tavikTestScene, RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH | RAY_FLAG_SKIP_CLOSEST_HIT_SHADER, 0xFF, 0, 0,
             0, ray, payload);
    tavikTestVisibility[pixel] = payload.visibility;
}

[shader("miss")]
void missMain(inout TavikShadowPayload payload)
{
    payload.visibility = 1.0;
}
