// Split-sum table of the GGX specular lobe for image-based lighting:
// column = cos(view, normal), row = perceptual roughness, both at texel
// centres. r is the scale and g the bias of F0 (specular = F0 * r + g);
// b is the lobe's total energy at F0 = 1, for energy compensation.

[[vk::binding(0, 0)]] [format("rgba16f")] RWTexture2D<float4> lut;

static const uint kSize = 128;
static const uint kSamples = 1024;
static const float kPi = 3.14159265358979;

float2 hammersley(uint i, uint count)
{
    return float2(float(i) / float(count), float(reversebits(i)) * 2.3283064365386963e-10);
}

// Height-correlated Smith masking-shadowing of GGX, the term the direct
// lighting uses, so image-based and direct specular agree.
float smithG(float nDotV, float nDotL, float alpha)
{
    float a2 = alpha * alpha;
    float v = nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2);
    float l = nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2);
    return 2.0 * nDotL * nDotV / max(v + l, 1e-12);
}

float3 integrate(float nDotV, float roughness)
{
    float alpha = roughness * roughness;
    float3 v = float3(sqrt(1.0 - nDotV * nDotV), 0.0, nDotV);
    float scale = 0.0;
    float bias = 0.0;
    for (uint i = 0; i < kSamples; ++i) {
        float2 xi = hammersley(i, kSamples);
        // GGX half-vector sample around +Z.
        float phi = 2.0 * kPi * xi.x;
        float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
        float sinTheta = sqrt(1.0 - cosTheta * cosTheta);
        float3 h = float3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
        float3 l = 2.0 * dot(v, h) * h - v;
        float nDotL = l.z;
        float nDotH = h.z;
        float vDotH = max(dot(v, h), 0.0);
        if (nDotL > 0.0) {
            // pdf(l) = D * nDotH / (4 vDotH); the estimator cancels D.
            float weight = smithG(nDotV, nDotL, alpha) * vDotH / (nDotH * nDotV);
            float fresnel = pow(1.0 - vDotH, 5.0);
            scale += (1.0 - fresnel) * weight;
            bias += fresnel * weight;
        }
    }
    scale /= float(kSamples);
    bias /= float(kSamples);
    return float3(scale, bias, scale + bias);
}

[shader("compute")]
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= kSize || id.y >= kSize)
        return;
    float nDotV = (float(id.x) + 0.5) / float(kSize);
    float roughness = (float(id.y) + 0.5) / float(kSize);
    lut[id.xy] = float4(integrate(nDotV, roughness), 1.0);
}
