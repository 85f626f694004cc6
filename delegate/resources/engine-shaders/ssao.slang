// Screen-space ambient occlusion with a hemisphere kernel oriented by the
// surface's geometric normal (from the depth of its neighbours: shading
// normals, smooth over a cube's corners, would tip the kernel into its own
// faces), and a one-bounce indirect diffuse term gathered from the direct
// lighting at the same samples. A sample counts as occluded only where the
// surface the depth shows there rises above the tangent plane, so a flat
// face never occludes itself, whatever angle it is seen at. One 16 x 16
// tile of the targets per work group.
//
// The targets are half the colour output's size (rounded up): texel t is
// computed at output pixel 2t, and the composite brings it back to full
// size with weights that follow the depth (lighting.slang).
// outputHorizon: r = occlusion (0 none .. 1 full), g = the view depth of
// the pixel it was computed at (0: nothing drawn), a = 1; (0, 0, 0, 1) is
// "no occlusion", which the composite also gets when the pass is off.
// outputIndirect: rgb = incoming indirect diffuse radiance (before albedo).

#include "frame_data.slang"

struct SsaoPush
{
    float4x4 projection;
    uint width; // of the colour output
    uint height;
    uint zero0;
    float distance; // scene units
    uint occlusionEnabled;
    uint indirectEnabled;
    uint targetWidth; // of the two outputs
    uint targetHeight;
    // Rows of the inverse projection that give a clip point's view z and w.
    float4 inverseProjectionZ;
    float4 inverseProjectionW;
};

[[vk::binding(0, 0)]] Sampler2D gBufferDepth;
[[vk::binding(1, 0)]] Sampler2D gBufferNormals;
[[vk::binding(2, 0)]] [format("rgba16f")] RWTexture2D<float4> outputHorizon;
[[vk::binding(3, 0)]] ConstantBuffer<FrameData> frame;
[[vk::binding(4, 0)]] Sampler2D directRadiance;
[[vk::binding(5, 0)]] [format("rgba16f")] RWTexture2D<float4> outputIndirect;
[[vk::push_constant]] ConstantBuffer<SsaoPush> push;

static const uint kKernelSize = 16;

float viewDepth(float3 world)
{
    // Distance in front of the camera (the camera looks along -Z).
    return -transformPoint(frame.view, float4(world, 1.0)).z;
}

// Interleaved gradient noise: a per-pixel rotation of the kernel.
float pixelNoise(uint2 pixel)
{
    return frac(52.9829189 * frac(0.06711056 * float(pixel.x) + 0.00583715 * float(pixel.y)));
}

// Depth change along a world-space offset.
float viewDepthChange(float3 offset)
{
    return -transformPoint(frame.view, float4(offset, 0.0)).z;
}

// View depth of the surface a depth texel shows (unprojected as
// worldPositionFromDepth does, but only its depth).
float sceneViewDepth(float2 uv, float depth)
{
    float4 clip = float4(uv.x * 2.0 - 1.0 - frame.jitterX, 1.0 - uv.y * 2.0 - frame.jitterY, depth, 1.0);
    return -dot(push.inverseProjectionZ, clip) / dot(push.inverseProjectionW, clip);
}

// The camera-relative point of the depth texel at `pixel`, false where
// nothing was drawn.
bool texelPosition(int2 pixel, float2 size, out float3 position)
{
    position = float3(0.0);
    if (any(pixel < 0) || any(float2(pixel) >= size))
        return false;
    float2 uv = (float2(pixel) + 0.5) / size;
    float depth = gBufferDepth.SampleLevel(uv, 0).r;
    if (depth == engineClearDepth(frame))
        return false;
    position = cameraRelativePositionFromDepth(frame, uv, depth);
    return true;
}

// The step to a neighbour along one axis, on the side where the centre and
// the next two texels lie on one line, so that the step stays on the
// centre's face at a silhouette or where two faces meet.
bool planarDifference(float3 centre, int2 pixel, int2 step, float2 size, out float3 difference)
{
    difference = float3(0.0);
    float bestBend = 0.0;
    bool found = false;
    for (int side = -1; side <= 1; side += 2) {
        float3 near, far;
        if (!texelPosition(pixel + side * step, size, near))
            continue;
        // Without the second texel the side counts as bent by its own step.
        float bend = texelPosition(pixel + 2 * side * step, size, far) ? length(far - 2.0 * near + centre)
                                                                       : length(near - centre);
        if (!found || bend < bestBend) {
            found = true;
            bestBend = bend;
            difference = float(side) * (near - centre);
        }
    }
    return found;
}

// Kernel point i at azimuth (cos, sin) `phase`: cosine-ish directions,
// denser near the centre. Point i's azimuth is 2 pi (0.618034 i + the
// pixel's rotation), stepped by one rotation per point in the loop below.
float3 kernelPoint(uint i, float2 phase)
{
    float u = (float(i) + 0.5) / float(kKernelSize);
    float cosTheta = sqrt(1.0 - u);
    float sinTheta = sqrt(u);
    float scale = lerp(0.1, 1.0, u * u);
    return float3(sinTheta * phase.x, sinTheta * phase.y, cosTheta) * scale;
}

[shader("compute")]
[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= push.targetWidth || id.y >= push.targetHeight)
        return;
    int2 pixel = int2(id.xy);
    float2 size = float2(push.width, push.height);
    float2 source = min(float2(id.xy * 2u), size - 1.0);
    float2 uv = (source + 0.5) / size;
    float depth = gBufferDepth.SampleLevel(uv, 0).r;
    if (depth == engineClearDepth(frame) || push.distance <= 0.0) {
        outputHorizon[pixel] = float4(0.0, 0.0, 0.0, 1.0);
        outputIndirect[pixel] = float4(0.0);
        return;
    }
    float3 relative = cameraRelativePositionFromDepth(frame, uv, depth);
    float3 position = relative + frame.cameraPosition.xyz;
    float3 toCamera = -relative;
    float3 normal = normalize(gBufferNormals.SampleLevel(uv, 0).xyz);
    float3 alongX, alongY;
    if (planarDifference(relative, int2(source), int2(1, 0), size, alongX) &&
        planarDifference(relative, int2(source), int2(0, 1), size, alongY)) {
        float3 geometric = cross(alongX, alongY);
        if (dot(geometric, geometric) > 0.0)
            normal = normalize(geometric);
    }
    // Surfaces are two-sided: the hemisphere opens to the camera's side.
    if (dot(normal, toCamera) < 0.0)
        normal = -normal;
    float3 helper = abs(normal.y) < 0.99 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0);
    float3 tangent = normalize(cross(helper, normal));
    float3 bitangent = cross(normal, tangent);
    float rotation = 2.0 * kPi * pixelNoise(id.xy);
    float2 phase = float2(cos(rotation), sin(rotation));
    const float2 step = float2(cos(2.0 * kPi * 0.618034), sin(2.0 * kPi * 0.618034));
    float depthHere = viewDepth(position);
    bool gatherIndirect = push.indirectEnabled != 0;
    float4x4 viewProjection = mul(frame.view, push.projection); // = projection x view, transposed

    float occlusion = 0.0;
    float3 indirect = float3(0.0);
    for (uint i = 0; i < kKernelSize; ++i) {
        float3 k = kernelPoint(i, phase);
        phase = float2(phase.x * step.x - phase.y * step.y, phase.y * step.x + phase.x * step.y);
        float3 offset = (tangent * k.x + bitangent * k.y + normal * k.z) * push.distance;
        float3 toSamplePoint = normal * (0.02 * push.distance) + offset;
        float3 samplePosition = position + toSamplePoint;
        float4 clip = transformPoint(viewProjection, float4(samplePosition, 1.0));
        if (clip.w <= 0.0)
            continue;
        float2 sampleUv = float2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        if (any(sampleUv < 0.0) || any(sampleUv > 1.0))
            continue;
        // The texel the sample falls in, and the surface point it shows.
        float2 texel = min(floor(sampleUv * size), size - 1.0);
        float2 texelUv = (texel + 0.5) / size;
        float sceneDepth = gBufferDepth.SampleLevel(texelUv, 0).r;
        if (sceneDepth == engineClearDepth(frame))
            continue;
        float3 toScene = cameraRelativePositionFromDepth(frame, texelUv, sceneDepth) - relative;
        float sceneDistance = sceneViewDepth(texelUv, sceneDepth);
        float sampleDistance = depthHere + viewDepthChange(toSamplePoint);
        // Occluded when the visible surface there lies in front of the kernel
        // point and above the tangent plane (by more than the reconstruction
        // can err: points of the plane itself come back on it), faded out for
        // surfaces far beyond the kernel's reach.
        float height = dot(toScene, normal);
        float flat = 0.002 * push.distance + 1e-4 * depthHere;
        float gap = abs(depthHere - sceneDistance);
        float range = smoothstep(0.0, 1.0, push.distance / max(gap, 1e-6));
        if (sceneDistance < sampleDistance && height > flat) {
            occlusion += range;
            if (gatherIndirect) {
                float cosine = saturate(dot(normal, normalize(toScene)));
                indirect += directRadiance.SampleLevel(texelUv, 0).rgb * cosine * range;
            }
        }
    }
    occlusion /= float(kKernelSize);
    indirect /= float(kKernelSize);
    outputHorizon[pixel] = float4(push.occlusionEnabled != 0 ? occlusion : 0.0, depthHere, 0.0, 1.0);
    outputIndirect[pixel] = float4(gatherIndirect ? indirect : float3(0.0), 0.0);
}
