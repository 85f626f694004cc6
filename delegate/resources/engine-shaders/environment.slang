// Dome environment: latitude-longitude image to cube ("equirectToCube") and
// the GGX prefilter of the residual cube into the world probe levels
// ("prefilterGGX"). Direction convention of the dome analysis: pixel
// (column, row) of a W x H image looks along (sin t cos p, cos t, sin t sin p)
// with t = (row + 0.5) / H * pi, p = (column + 0.5) / W * 2 pi - pi / 2.
struct EnvironmentConstants
{
    uint size;        // face size of the level written
    float roughness;
    float sourceSize; // face size of the source cube (prefilter)
    uint zero;
};

[[vk::push_constant]] ConstantBuffer<EnvironmentConstants> constants;

static const float kPi = 3.14159265358979;

// Direction through texel (x, y) of cube face `face` (+X, -X, +Y, -Y, +Z, -Z).
float3 cubeDirection(uint2 texel, uint face, uint size)
{
    const float2 uv = (float2(texel) + 0.5) / float(size) * 2.0 - 1.0;
    float3 d;
    switch (face) {
    case 0: d = float3(1.0, -uv.y, -uv.x); break;
    case 1: d = float3(-1.0, -uv.y, uv.x); break;
    case 2: d = float3(uv.x, 1.0, uv.y); break;
    case 3: d = float3(uv.x, -1.0, -uv.y); break;
    case 4: d = float3(uv.x, -uv.y, 1.0); break;
    default: d = float3(-uv.x, -uv.y, -1.0); break;
    }
    return normalize(d);
}

// --- equirectToCube ---------------------------------------------------------

Sampler2D source;
[format("rgba16f")] RWTexture2DArray<float4> outputCube;

[shader("compute")]
[numthreads(8, 8, 1)]
void equirectToCube(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= constants.size || id.y >= constants.size)
        return;
    const float3 d = cubeDirection(id.xy, id.z, constants.size);
    const float t = acos(clamp(d.y, -1.0, 1.0));
    const float p = atan2(d.z, d.x);
    const float u = frac((p + kPi * 0.5) / (2.0 * kPi));
    const float v = t / kPi;
    outputCube[id] = float4(source.SampleLevel(float2(u, v), 0.0).rgb, 1.0);
}

// --- prefilterGGX -----------------------------------------------------------

SamplerCube environment;

float radicalInverse(uint bits)
{
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10;
}

// GGX half vector around +Z for the sample xi at alpha = roughness^2.
float3 importanceSampleGGX(float2 xi, float alpha)
{
    const float phi = 2.0 * kPi * xi.x;
    const float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
    const float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
    return float3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
}

[shader("compute")]
[numthreads(8, 8, 1)]
void prefilterGGX(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= constants.size || id.y >= constants.size)
        return;
    const float3 n = cubeDirection(id.xy, id.z, constants.size);
    const float roughness = constants.roughness;
    if (roughness <= 0.0) {
        outputCube[id] = float4(environment.SampleLevel(n, 0.0).rgb, 1.0);
        return;
    }
    // Split-sum prefilter with view = normal; samples read a coarser source
    // level where their lobe covers more texels, which keeps few samples
    // free of fireflies.
    const float3 up = abs(n.z) < 0.999 ? float3(0.0, 0.0, 1.0) : float3(1.0, 0.0, 0.0);
    const float3 tangentX = normalize(cross(up, n));
    const float3 tangentY = cross(n, tangentX);
    const float alpha = roughness * roughness;
    const float texelSolidAngle = 4.0 * kPi / (6.0 * constants.sourceSize * constants.sourceSize);
    const uint sampleCount = 64;
    float3 sum = 0.0;
    float weight = 0.0;
    for (uint i = 0; i < sampleCount; ++i) {
        const float2 xi = float2(float(i) / float(sampleCount), radicalInverse(i));
        const float3 hLocal = importanceSampleGGX(xi, alpha);
        const float3 h = tangentX * hLocal.x + tangentY * hLocal.y + n * hLocal.z;
        const float3 l = 2.0 * dot(n, h) * h - n;
        const float nDotL = dot(n, l);
        if (nDotL <= 0.0)
            continue;
        const float nDotH = max(hLocal.z, 0.0);
        const float a2 = alpha * alpha;
        const float denominator = nDotH * nDotH * (a2 - 1.0) + 1.0;
        const float d = a2 / (kPi * denominator * denominator);
        const float pdf = d * 0.25; // D * NdotH / (4 VdotH) with V = N
        const float sampleSolidAngle = 1.0 / (float(sampleCount) * pdf + 1e-4);
        const float level = max(0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0, 0.0);
        sum += environment.SampleLevel(l, level).rgb * nDotL;
        weight += nDotL;
    }
    outputCube[id] = float4(weight > 0.0 ? sum / weight : float3(0.0), 1.0);
}
