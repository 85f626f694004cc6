// Ray-traced shadows: one shadow ray per G-buffer pixel and light, written
// to layer i of "rayTracedShadows" for light record i (1 lit, 0 blocked;
// background pixels read lit). Lights with a size get their ray aimed at a
// point of the light's disc that changes per pixel and per accumulated
// frame, so temporal accumulation turns the hard samples into penumbrae.
// Each ray is cut to the part of it the clip planes keep, so what they cut
// away casts no shadow (opaque geometry runs no any-hit shader, so the cut
// is made here). The payload matches the materials' any-hit entries.

#include "frame_data.slang"

struct TavikShadowPayload
{
    float visibility;
};

[[vk::binding(0, 0)]] Sampler2D gBufferDepth;
[[vk::binding(1, 0)]] Sampler2D gBufferNormals;
[[vk::binding(2, 0)]] [format("r16ui")] RWTexture2DArray<uint> rayTracedShadows;
[[vk::binding(3, 0)]] RaytracingAccelerationStructure scene;
[[vk::binding(4, 0)]] ConstantBuffer<FrameData> frame;

// World space, kept where dot(p, xyz) + w >= 0; a zero plane keeps everything.
struct ShadowClipPlanes
{
    float4 planes[8];
};
[[vk::push_constant]] ConstantBuffer<ShadowClipPlanes> clip;

// Narrows [tMin, tMax] to the part of the ray the planes keep. The kept
// region is convex, so that part is one interval; false when it is empty.
bool clipRay(float3 origin, float3 direction, inout float tMin, inout float tMax)
{
    for (uint i = 0; i < 8; ++i) {
        const float4 plane = clip.planes[i];
        const float start = dot(plane.xyz, origin) + plane.w;
        const float rate = dot(plane.xyz, direction);
        if (rate > 0.0)
            tMin = max(tMin, -start / rate);
        else if (rate < 0.0)
            tMax = min(tMax, -start / rate);
        else if (start < 0.0)
            return false;
    }
    return tMin < tMax;
}

float hash(uint2 pixel, uint salt)
{
    uint h = pixel.x * 73856093u ^ pixel.y * 19349663u ^ salt * 83492791u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return float(h) * 2.3283064365386963e-10;
}

// A point on the unit disc perpendicular to `axis`, from two uniform numbers.
float3 discOffset(float3 axis, float2 xi)
{
    const float3 up = abs(axis.y) < 0.999 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0);
    const float3 x = normalize(cross(up, axis));
    const float3 y = cross(axis, x);
    const float r = sqrt(xi.x);
    const float phi = 2.0 * kPi * xi.y;
    return (x * cos(phi) + y * sin(phi)) * r;
}

[shader("raygeneration")]
void rayGenMain()
{
    const uint2 pixel = DispatchRaysIndex().xy;
    const uint2 size = DispatchRaysDimensions().xy;
    uint width, height, layers;
    rayTracedShadows.GetDimensions(width, height, layers);
    const uint lightCount = min(uint(frame.lightCount), layers);
    const float depth = gBufferDepth.Load(int3(int2(pixel), 0)).r;
    if (depth == engineClearDepth(frame)) {
        for (uint i = 0; i < layers; ++i)
            rayTracedShadows[uint3(pixel, i)] = 1;
        return;
    }
    const float2 uv = (float2(pixel) + 0.5) / float2(size);
    const float3 p = worldPositionFromDepth(frame, uv, depth);
    const float3 n = normalize(gBufferNormals.Load(int3(int2(pixel), 0)).xyz);
    // Lift the origin off the surface in proportion to its distance.
    const float3 origin = p + n * (1e-3 * length(p - frame.cameraPosition.xyz) + 1e-4);

    for (uint i = 0; i < layers; ++i) {
        if (i >= lightCount) {
            rayTracedShadows[uint3(pixel, i)] = 1;
            continue;
        }
        const FrameLightData light = frame.lights[i];
        const float2 xi = float2(hash(pixel, i * 2u + uint(frame.taaFrame) * 32u),
                                 hash(pixel, i * 2u + 1u + uint(frame.taaFrame) * 32u));
        const float lightSize = light.shadowParams.x;
        float3 direction;
        float tMax;
        if (light.kind < 0.5) {
            // Distant: towards +axis; its size is the tangent of its half angle.
            const float3 towards = normalize(light.axis);
            direction = normalize(towards + discOffset(towards, xi) * max(lightSize, 0.0));
            tMax = 1e30;
        } else {
            const float3 toLight = light.position - origin;
            const float3 towards = normalize(toLight);
            const float3 target = light.position + discOffset(towards, xi) * max(lightSize, 0.0);
            const float3 ray = target - origin;
            tMax = length(ray) * 0.999;
            direction = ray / max(length(ray), 1e-8);
        }
        float tMin = 0.0;
        if (!clipRay(origin, direction, tMin, tMax)) {
            rayTracedShadows[uint3(pixel, i)] = 1;
            continue;
        }
        TavikShadowPayload payload;
        payload.visibility = 0.0;
        RayDesc desc;
        desc.Origin = origin;
        desc.Direction = direction;
        desc.TMin = tMin;
        desc.TMax = tMax;
        TraceRay(scene, RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH | RAY_FLAG_SKIP_CLOSEST_HIT_SHADER, 0xFF, 0, 0, 0,
                 desc, payload);
        rayTracedShadows[uint3(pixel, i)] = payload.visibility > 0.5 ? 1 : 0;
    }
}

[shader("miss")]
void missMain(inout TavikShadowPayload payload)
{
    payload.visibility = 1.0;
}

[shader("closesthit")]
void closestHitMain(inout TavikShadowPayload payload, BuiltInTriangleIntersectionAttributes attributes)
{
    payload.visibility = 0.0;
}
