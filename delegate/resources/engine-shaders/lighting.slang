// Deferred lighting. fragmentDirect writes the direct light of every
// G-buffer pixel (GGX specular, Lambert diffuse, shadows); fragmentMain
// composites direct light, image-based light (irradiance harmonics, the
// prefiltered world probe and the split-sum table), occlusion, indirect
// diffuse, emission and the background, and writes the depth output;
// fragmentTransmission blends transmissive surfaces over the opaque copy.
//
// G-buffer packing (shared with the surface shaders):
//   0 base colour: rgb colour, a metallic
//   1 normals: xyz world normal, w perceptual roughness
//   2 emission: rgb emitted radiance, a specular weight (1: F0 0.04)
//   3 material: r transmission, g coverage of a blended surface, negated
//     when unlit (never 0 where a surface was drawn)
// rayTracedShadows: layer i holds light record i, 0 where the light is
// blocked, otherwise lit.

#include "frame_data.slang"

[[vk::binding(0, 0)]] Sampler2D gBufferNormals;
[[vk::binding(1, 0)]] Sampler2D gBufferMaterial;
[[vk::binding(2, 0)]] Sampler2D gBufferBaseColor;
[[vk::binding(3, 0)]] Sampler2D gBufferDepth;
[[vk::binding(4, 0)]] Sampler2D<uint4> gBufferLayers;
[[vk::binding(5, 0)]] Sampler2D ambientOcclusion;
[[vk::binding(6, 0)]] Sampler2DArrayShadow shadowMap;
[[vk::binding(7, 0)]] Sampler2D gBufferEmission;
[[vk::binding(8, 0)]] SamplerCube domeBackground;
[[vk::binding(9, 0)]] Sampler2D indirectDiffuse;
[[vk::binding(10, 0)]] Sampler2D directRadiance;
[[vk::binding(11, 0)]] SamplerCube worldProbe;
[[vk::binding(12, 0)]] Sampler2DArray shadowDepth;
[[vk::binding(13, 0)]] Sampler2D brdfLut;
[[vk::binding(14, 0)]] Sampler2DArray shadowNearest;
[[vk::binding(15, 0)]] Sampler2D opaqueColor;
[[vk::binding(16, 0)]] Sampler2D opaqueDepth;
[[vk::binding(17, 0)]] Sampler2D transmissiveBackDepth;
[[vk::binding(18, 0)]] Sampler2DArray<uint> rayTracedShadows;
[[vk::binding(19, 0)]] ConstantBuffer<FrameData> frame;

struct FullscreenInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float2 uv : TEXCOORD0;
};

struct CompositeOutput
{
    float4 color : SV_Target0;
    float depth : SV_Depth;
};

struct Surface
{
    float3 position;
    float3 normal;
    float3 view; // towards the camera
    float3 baseColor;
    float metallic;
    float roughness;
    float specular;
    float3 emission;
    float transmission;
    float coverage; // of a blended (transmissive-bin) surface over what lies behind
    bool unlit;
};

Surface readSurface(float2 uv, float depth)
{
    Surface s;
    float4 base = gBufferBaseColor.SampleLevel(uv, 0);
    float4 normal = gBufferNormals.SampleLevel(uv, 0);
    float4 emission = gBufferEmission.SampleLevel(uv, 0);
    float4 material = gBufferMaterial.SampleLevel(uv, 0);
    s.position = worldPositionFromDepth(frame, uv, depth);
    float len = length(normal.xyz);
    s.normal = len > 1e-6 ? normal.xyz / len : float3(0.0, 1.0, 0.0);
    s.view = normalize(frame.cameraPosition.xyz - s.position);
    // The G-buffer normal is already on the side of the triangle seen; a
    // smooth normal that leans away from the view on a surface facing the
    // camera is kept, or it would turn dark with a hard edge.
    s.baseColor = max(base.rgb, float3(0.0));
    s.metallic = saturate(base.a);
    s.roughness = clamp(normal.w, 0.02, 1.0);
    s.specular = saturate(emission.a);
    s.emission = max(emission.rgb, float3(0.0));
    s.transmission = saturate(material.r);
    s.coverage = saturate(abs(material.g));
    s.unlit = material.g < 0.0;
    return s;
}

float3 specularF0(Surface s)
{
    return lerp(float3(0.04 * s.specular), s.baseColor, s.metallic);
}

float3 fresnelSchlick(float3 f0, float cosine)
{
    return f0 + (1.0 - f0) * pow(1.0 - saturate(cosine), 5.0);
}

float ggxDistribution(float nDotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (kPi * d * d);
}

// Height-correlated Smith visibility, G / (4 nDotL nDotV).
float smithVisibility(float nDotV, float nDotL, float alpha)
{
    float a2 = alpha * alpha;
    float v = nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2);
    float l = nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2);
    return 0.5 / max(v + l, 1e-6);
}

// Reflected radiance for unit incoming radiance from `l`, cosine included.
float3 evaluateBrdf(Surface s, float3 l)
{
    float nDotL = dot(s.normal, l);
    if (nDotL <= 0.0)
        return float3(0.0);
    float nDotV = max(dot(s.normal, s.view), 1e-4);
    float3 h = normalize(l + s.view);
    float nDotH = saturate(dot(s.normal, h));
    float alpha = s.roughness * s.roughness;
    float3 f = fresnelSchlick(specularF0(s), saturate(dot(l, h)));
    float3 specular = f * ggxDistribution(nDotH, alpha) * smithVisibility(nDotV, nDotL, alpha);
    float3 diffuse = (1.0 - f) * (1.0 - s.metallic) * s.baseColor / kPi;
    return (diffuse + specular) * nDotL;
}

// --- Shadows ---------------------------------------------------------------

static const float2 kPoisson[8] = {
    float2(-0.613, 0.617), float2(0.170, -0.040), float2(-0.299, -0.792), float2(0.645, 0.493),
    float2(-0.651, -0.128), float2(0.421, -0.571), float2(-0.070, 0.890), float2(0.943, -0.151)
};

// Shadow-map layer and light-clip position of `p` for light record i.
float4 shadowCoordinates(FrameLightData light, float3 p, out float layer)
{
    uint face = 0;
    if (light.omni > 0.5) {
        float3 d = p - light.position;
        float3 a = abs(d);
        if (a.x >= a.y && a.x >= a.z)
            face = d.x >= 0.0 ? 0 : 1;
        else if (a.y >= a.z)
            face = d.y >= 0.0 ? 2 : 3;
        else
            face = d.z >= 0.0 ? 4 : 5;
    }
    layer = light.shadowLayer + float(face);
    return transformPoint(light.shadowMatrices[face], float4(p, 1.0));
}

// Reverse depth: a stored value larger than ours is an occluder. `slope`
// is the receiver's depth change per map uv (tan of the light's incidence
// angle): taps away from the centre compare against the receiver's plane
// there, so a sloped surface does not shadow itself in wide kernels.
float filteredShadow(float3 uvDepth, float layer, float radius, float slope)
{
    float lit = 0.0;
    for (uint i = 0; i < 8; ++i) {
        float2 offset = kPoisson[i] * radius;
        lit += shadowMap.SampleCmpLevelZero(float3(uvDepth.xy + offset, layer), uvDepth.z + length(offset) * slope);
    }
    return lit / 8.0;
}

// Percentage-closer soft shadows: the blockers' mean depth sets the
// filter width from the light's size term x (shadowParams.x).
// Distant lights (selector 2) have an orthographic map whose depth is
// linear over z (shadowParams.z): a blocker (blocker - receiver) x z away
// widens the penumbra by that distance times x, in map uv.
// Local lights (selector 1) have perspective maps from near y to far z; x
// is the light's radius in uv at unit distance, so a blocker at distance b
// in front of a receiver at r casts a penumbra 2 x (r - b) / (b r) wide.
static const float kMaxPenumbraUv = 0.05;

float linearShadowDepth(FrameLightData light, float depth)
{
    float n = light.shadowParams.y;
    float f = light.shadowParams.z;
    return n * f / max(depth * (f - n) + n, 1e-6);
}

// Penumbra width in map uv of a blocker at `blocker` over the receiver.
float penumbraWidth(FrameLightData light, bool distant, float receiver, float blocker)
{
    float x = light.shadowParams.x;
    if (distant)
        return (blocker - receiver) * light.shadowParams.z * x;
    float r = linearShadowDepth(light, receiver);
    float b = linearShadowDepth(light, blocker);
    return 2.0 * x * (r - b) / max(b * r, 1e-6);
}

float softShadow(FrameLightData light, float3 uvDepth, float layer, float texel, float slope)
{
    bool distant = uint(light.shadowParams.w) == 2;
    // The widest penumbra comes from a blocker right at the light.
    float searchRadius = clamp(penumbraWidth(light, distant, uvDepth.z, 1.0), 2.0 * texel, kMaxPenumbraUv);
    float blockerSum = 0.0;
    float blockers = 0.0;
    for (uint i = 0; i < 8; ++i) {
        float2 offset = kPoisson[i] * searchRadius;
        float2 uv = uvDepth.xy + offset;
        float stored = shadowDepth.SampleLevel(float3(uv, layer), 0).r;
        float nearest = shadowNearest.SampleLevel(float3(uv, layer), 0).r;
        float occluder = max(stored, nearest);
        if (occluder > uvDepth.z + length(offset) * slope) {
            blockerSum += occluder;
            blockers += 1.0;
        }
    }
    if (blockers == 0.0)
        return 1.0;
    float radius = clamp(penumbraWidth(light, distant, uvDepth.z, blockerSum / blockers), texel, kMaxPenumbraUv);
    return filteredShadow(uvDepth, layer, radius, slope);
}

float lightVisibility(uint index, float3 p, float3 n, int2 pixel)
{
    if (frame.shadowsActive < 0.5)
        return 1.0;
    FrameLightData light = frame.lights[index];
    uint selector = uint(light.shadowParams.w);
    if (selector == 3)
        return rayTracedShadows.Load(int4(pixel, int(light.shadowLayer), 0)).r != 0 ? 1.0 : 0.0;
    uint width, height, layers;
    shadowDepth.GetDimensions(width, height, layers);
    float texel = 1.0 / float(max(width, 1u));
    // Offset along the normal against acne. A light without a shadow view
    // has zero matrices and so w = 0: unshadowed.
    float layer;
    float4 clip = shadowCoordinates(light, p + n * (0.002 * length(p - frame.cameraPosition.xyz) + 1e-4), layer);
    if (clip.w <= 0.0)
        return 1.0;
    float3 ndc = clip.xyz / clip.w;
    float2 uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (any(uv < 0.0) || any(uv > 1.0) || ndc.z < 0.0 || ndc.z > 1.0)
        return 1.0;
    float3 uvDepth = float3(uv, ndc.z + 1e-4);
    float3 toLight = light.kind < 0.5 ? light.axis : normalize(light.position - p);
    float cosine = clamp(dot(n, toLight), 0.1, 1.0);
    float slope = sqrt(1.0 - cosine * cosine) / cosine;
    if (selector == 1 || selector == 2)
        return softShadow(light, uvDepth, layer, texel, slope);
    return filteredShadow(uvDepth, layer, 1.5 * texel, slope);
}

float3 directLight(Surface s, int2 pixel)
{
    float3 sum = float3(0.0);
    uint count = min(uint(frame.lightCount), 16u);
    for (uint i = 0; i < count; ++i) {
        FrameLightData light = frame.lights[i];
        float3 l;
        float attenuation = 1.0;
        if (light.kind < 0.5) {
            l = light.axis;
        } else {
            float3 toLight = light.position - s.position;
            float distance2 = max(dot(toLight, toLight), 1e-8);
            l = toLight * rsqrt(distance2);
            attenuation = light.headlight > 0.5 ? 1.0 : 1.0 / distance2;
            if (light.kind > 2.5) {
                float cosAngle = dot(-l, -light.axis);
                attenuation *= smoothstep(light.cosOuter, max(light.cosInner, light.cosOuter + 1e-4), cosAngle);
                // A flat emitter shows less of its area off its axis.
                if (light.planar > 0.5)
                    attenuation *= max(cosAngle, 0.0);
            }
        }
        if (attenuation <= 0.0 || dot(s.normal, l) <= 0.0)
            continue;
        float3 contribution = evaluateBrdf(s, l) * light.radiance * attenuation;
        sum += contribution * lightVisibility(i, s.position, s.normal, pixel);
    }
    return sum;
}

// --- Image-based light -------------------------------------------------------

float3 domeDirection(float3 world)
{
    return normalize(transformPoint(frame.worldToDome, float4(world, 0.0)).xyz);
}

// Irradiance from nine spherical-harmonic coefficients of the dome image
// (already convolved with the cosine lobe), in dome space, scaled by the
// dome light's radiance like every other dome term.
float3 irradiance(float3 n)
{
    float3 d = domeDirection(n);
    float3 e = frame.irradiance[0].rgb * 0.282095;
    e += frame.irradiance[1].rgb * 0.488603 * d.y;
    e += frame.irradiance[2].rgb * 0.488603 * d.z;
    e += frame.irradiance[3].rgb * 0.488603 * d.x;
    e += frame.irradiance[4].rgb * 1.092548 * d.x * d.y;
    e += frame.irradiance[5].rgb * 1.092548 * d.y * d.z;
    e += frame.irradiance[6].rgb * 0.315392 * (3.0 * d.z * d.z - 1.0);
    e += frame.irradiance[7].rgb * 1.092548 * d.x * d.z;
    e += frame.irradiance[8].rgb * 0.546274 * (d.x * d.x - d.y * d.y);
    return max(e, float3(0.0)) * frame.domeRadiance;
}

float3 ambientLight(Surface s, float visibility, float3 indirect)
{
    float nDotV = max(dot(s.normal, s.view), 1e-4);
    float3 f0 = specularF0(s);
    float2 split = brdfLut.SampleLevel(float2(nDotV, s.roughness), 0).rg;
    float3 specularWeight = f0 * split.x + split.y;
    float3 diffuseColor = s.baseColor * (1.0 - s.metallic);

    float3 diffuse = (irradiance(s.normal) / kPi + frame.ambient) * diffuseColor * visibility;
    diffuse += indirect * diffuseColor / kPi;
    float3 r = reflect(-s.view, s.normal);
    float lod = s.roughness * max(frame.worldProbeLevels - 1.0, 0.0);
    float3 prefiltered = frame.worldProbeLevels > 0.0 ? worldProbe.SampleLevel(domeDirection(r), lod).rgb : float3(0.0);
    float3 specular = (prefiltered * frame.domeRadiance + frame.ambient) * specularWeight * visibility;
    return diffuse * (1.0 - specularWeight) + specular;
}

float3 background(float2 uv)
{
    if (frame.domeBackground > 0.5) {
        float3 world = worldPositionFromDepth(frame, uv, 0.5);
        float3 direction = normalize(world - frame.cameraPosition.xyz);
        return domeBackground.SampleLevel(domeDirection(direction), 0).rgb * frame.domeRadiance;
    }
    return frame.clearColor.rgb;
}

// The depth output uses the host's convention when the host gave one.
float outputDepth(float engineDepth)
{
    return frame.hasHostClearDepth > 0.5 ? 1.0 - engineDepth : engineDepth;
}

// Occlusion and indirect light at an output pixel from their half-size
// targets: the four nearest texels, each weighed by its distance and by how
// close its view depth (ambientOcclusion.g) lies to this pixel's, so that
// neither bleeds across a silhouette. Texel t was computed at pixel 2t.
void upsampledAmbient(int2 pixel, float3 position, out float occlusion, out float3 indirect)
{
    uint width, height;
    ambientOcclusion.GetDimensions(width, height);
    const float2 size = float2(width, height);
    const float2 grid = float2(pixel) * 0.5;
    const float2 base = floor(grid);
    const float2 f = grid - base;
    const float depth = -transformPoint(frame.view, float4(position, 1.0)).z;
    occlusion = 0.0;
    indirect = float3(0.0);
    float total = 0.0;
    for (uint i = 0; i < 4; ++i) {
        const float2 offset = float2(float(i & 1u), float(i >> 1));
        const float2 bilinear = lerp(1.0 - f, f, offset);
        const float2 texel = min(base + offset, size - 1.0);
        const float2 uv = (texel + 0.5) / size;
        const float4 ao = ambientOcclusion.SampleLevel(uv, 0);
        const float w = bilinear.x * bilinear.y / (1e-3 + abs(ao.g - depth) / max(depth, 1e-6));
        occlusion += ao.r * w;
        indirect += indirectDiffuse.SampleLevel(uv, 0).rgb * w;
        total += w;
    }
    occlusion /= total;
    indirect /= total;
}

float3 shade(Surface s, float2 uv, int2 pixel)
{
    if (s.unlit)
        return s.baseColor + s.emission;
    float occlusion;
    float3 indirect;
    upsampledAmbient(pixel, s.position, occlusion, indirect);
    float visibility = 1.0 - saturate(occlusion);
    float3 direct = frame.directInComposite > 0.5 ? directLight(s, pixel) : directRadiance.SampleLevel(uv, 0).rgb;
    return direct + ambientLight(s, visibility, indirect) + s.emission;
}

// --- Entry points --------------------------------------------------------------

[shader("fragment")]
float4 fragmentDirect(FullscreenInput input) : SV_Target0
{
    float depth = gBufferDepth.SampleLevel(input.uv, 0).r;
    if (depth == engineClearDepth(frame))
        return float4(0.0);
    Surface s = readSurface(input.uv, depth);
    if (s.unlit)
        return float4(0.0);
    return float4(directLight(s, int2(input.position.xy)), 1.0);
}

[shader("fragment")]
CompositeOutput fragmentMain(FullscreenInput input)
{
    CompositeOutput output;
    float depth = gBufferDepth.SampleLevel(input.uv, 0).r;
    output.depth = outputDepth(depth);
    if (depth == engineClearDepth(frame)) {
        output.color = float4(background(input.uv), frame.clearColor.a);
        return output;
    }
    Surface s = readSurface(input.uv, depth);
    output.color = float4(shade(s, input.uv, int2(input.position.xy)), 1.0);
    return output;
}

// Transmissive surfaces are in the G-buffer now; the opaque scene behind
// them is in opaqueColor / opaqueDepth.
[shader("fragment")]
CompositeOutput fragmentTransmission(FullscreenInput input)
{
    CompositeOutput output;
    float depth = gBufferDepth.SampleLevel(input.uv, 0).r;
    float opaque = opaqueDepth.SampleLevel(input.uv, 0).r;
    float3 behind = opaqueColor.SampleLevel(input.uv, 0).rgb;
    output.depth = outputDepth(depth);
    if (depth == engineClearDepth(frame) || depth <= opaque) {
        // Nothing transmissive in front of the opaque surface here.
        output.color = float4(behind, 1.0);
        output.depth = outputDepth(opaque);
        return output;
    }
    Surface s = readSurface(input.uv, depth);
    // Thicker surfaces (front to back depth) and rougher ones blur more.
    float back = transmissiveBackDepth.SampleLevel(input.uv, 0).r;
    float thickness = saturate((depth - min(back, depth)) * 50.0);
    float lod = (s.roughness + thickness) * 4.0;
    float3 through = opaqueColor.SampleLevel(input.uv, lod).rgb * s.baseColor;
    float3 shaded;
    if (s.unlit) {
        shaded = lerp(s.baseColor, through, s.transmission) + s.emission;
    } else {
        // directRadiance, occlusion and indirect light were made for the
        // opaque surface behind: the transmissive surface gets its own direct
        // light and the unoccluded ambient terms. Transmission takes the
        // place of the diffuse light only; the highlights and reflections of
        // the surface stay on top of what is seen through it.
        int2 pixel = int2(input.position.xy);
        float3 lit = directLight(s, pixel) + ambientLight(s, 1.0, float3(0.0));
        Surface glossy = s;
        glossy.baseColor = float3(0.0);
        glossy.metallic = 0.0;
        float3 reflected = directLight(glossy, pixel) + ambientLight(glossy, 1.0, float3(0.0));
        float3 entering = 1.0 - fresnelSchlick(specularF0(glossy), dot(s.normal, s.view));
        shaded = lerp(lit, reflected + through * entering, s.transmission * (1.0 - s.metallic)) + s.emission;
    }
    output.color = float4(lerp(behind, shaded, s.coverage), 1.0);
    return output;
}
