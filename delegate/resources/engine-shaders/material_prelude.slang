// Material prelude: included at the top of every generated material text
// and of the constant material. It supplies what that text reads (parameter
// loaders, textures, vertex data) and the surface and closure functions that
// the "gentavik" implementations name. gbuffer_material.slang and
// shadow_anyhit.slang are included after the text and call its three
// functions.
//
// Rasterised entries use the engine's bindless surface layout
// (surface_vertex.slang): set 0 "MVP", set 1 "BindlessImage2D", set 2
// "BindlessSampler", set 3 "bindlessBuffers" (element 3 holds the material
// records), "pickingIds" and "drawTransforms". The any-hit entry
// (TAVIK_ANY_HIT) uses the ray-traced shadow layout instead: set 0 binding 4
// "frame", set 1 the masked-material images, set 2 the sampler table, set 3
// the masked geometry records, whose device addresses reach the material
// records.
//
// A parameter address is a byte offset into the material records; a
// texture's two words hold its image slot and sampler code, the slot being
// an index into set 1 (-1 none, -2 or less a UDIM tile table further on).

#pragma once

// Bumped whenever generated text and this file stop matching.
#define TAVIK_PRELUDE_VERSION 7

struct MaterialHeader
{
    uint paramOffset;  // byte address of the material's parameter block
    uint recordOffset; // byte address of its record, whose header holds the fallback constants
};

// Byte offset inside the 64-byte material record header.
static const uint kTavikRecordParamOffset = 44; // where the batch stores the parameters' address

#ifdef TAVIK_ANY_HIT

#include "frame_data.slang"

// One draw of a masked bottom level, as ray-tracing preparation uploads it.
struct TavikMaskedGeometry
{
    uint64_t indexAddress;        // the draw's first u32 index
    uint64_t attributeAddress;    // the batch's 16-byte packed vertex attributes
    uint64_t materialDataAddress; // the batch's material records
    uint materialOffset;          // material record byte offset / 16
    uint firstImage;              // the batch's first image in set 1
};

[[vk::binding(4, 0)]] ConstantBuffer<FrameData> frame;
[[vk::binding(0, 1)]] Texture2D BindlessImage2D[];
[[vk::binding(0, 2)]] SamplerState BindlessSampler[32];
[[vk::binding(0, 3)]] StructuredBuffer<TavikMaskedGeometry> tavikMaskedGeometry;

// Set by the any-hit entry for the hit being shaded.
static uint64_t tavikMaterialData;
static uint tavikImageBase;

uint tavikLoadWord(uint address)
{
    return *(uint*)(tavikMaterialData + address);
}

#else

#include "surface_vertex.slang"

static const uint tavikImageBase = 0;

uint tavikLoadWord(uint address)
{
    return bindlessBuffers[kMaterials].Load(address);
}

#endif

MaterialHeader tavikMaterialHeader(uint recordOffset)
{
    MaterialHeader h;
    h.paramOffset = tavikLoadWord(recordOffset + kTavikRecordParamOffset);
    h.recordOffset = recordOffset;
    return h;
}

// What the engine interpolates for one shading point, in world space.
struct TavikVertexData
{
    float4 fragCoord;
    float3 position;
    float3 normal;
    float3 tangent;
    float3 bitangent;
    float2 texcoord0;
    float2 texcoord1;
    float4 color0;
    float3 viewPosition;
};

// Set by the entry points before tavikEvaluate: surface functions need the
// geometric frame and the facing of the shading point.
static TavikVertexData tavikShadingVertex;
static bool tavikFrontFacing = true;

// ---- Parameters ---------------------------------------------------------

float tavikLoadFloat(uint address) { return asfloat(tavikLoadWord(address)); }
int tavikLoadInt(uint address) { return asint(tavikLoadWord(address)); }
bool tavikLoadBool(uint address) { return tavikLoadWord(address) != 0; }
float2 tavikLoadFloat2(uint address) { return float2(tavikLoadFloat(address), tavikLoadFloat(address + 4)); }
float3 tavikLoadFloat3(uint address)
{
    return float3(tavikLoadFloat(address), tavikLoadFloat(address + 4), tavikLoadFloat(address + 8));
}
float4 tavikLoadFloat4(uint address)
{
    return float4(tavikLoadFloat3(address), tavikLoadFloat(address + 12));
}
// Rows one after another, as MaterialX stores them.
float3x3 tavikLoadFloat3x3(uint address)
{
    return float3x3(tavikLoadFloat3(address), tavikLoadFloat3(address + 12), tavikLoadFloat3(address + 24));
}
float4x4 tavikLoadFloat4x4(uint address)
{
    return float4x4(tavikLoadFloat4(address), tavikLoadFloat4(address + 16), tavikLoadFloat4(address + 32),
                    tavikLoadFloat4(address + 48));
}

// ---- Textures -----------------------------------------------------------

// A texture parameter: two words of the parameter block.
struct SamplerTexture2D
{
    int slot;           // image slot, -1 none, -2 - n: UDIM table n words after the slot word
    uint samplerIndex;
    uint address;       // of the slot word
};

static const uint kTavikUdimTiles = 100; // 1001 to 1100, ten per row

SamplerTexture2D tavikLoadTexture(uint address)
{
    SamplerTexture2D result;
    result.slot = tavikLoadInt(address);
    result.samplerIndex = tavikLoadWord(address + 4) & 31u;
    result.address = address;
    return result;
}

// The image to sample at uv, false for none. A UDIM binding picks the
// tile's image and moves uv into that tile. The uv reaching here is flipped
// in v (mx_transform_uv_vflip), so tile rows count in 1 - uv.y.
bool tavikResolveImage(SamplerTexture2D tex, inout float2 uv, out uint image)
{
    image = 0;
    if (tex.slot >= 0) {
        image = tavikImageBase + uint(tex.slot);
        return true;
    }
    if (tex.slot == -1)
        return false;
    const float2 tile = floor(float2(uv.x, 1.0 - uv.y));
    if (tile.x < 0.0 || tile.y < 0.0 || tile.x > 9.0 || tile.y > 9.0)
        return false;
    const uint table = tex.address + 4u * uint(-2 - tex.slot);
    const int tileSlot = tavikLoadInt(table + 4u * (uint(tile.x) + 10u * uint(tile.y)));
    if (tileSlot < 0)
        return false;
    image = tavikImageBase + uint(tileSlot);
    uv = float2(uv.x - tile.x, uv.y + tile.y);
    return true;
}

float4 textureLod(SamplerTexture2D tex, float2 uv, float lod)
{
    uint image;
    if (!tavikResolveImage(tex, uv, image))
        return float4(1.0);
    return BindlessImage2D[NonUniformResourceIndex(image)].SampleLevel(
        BindlessSampler[NonUniformResourceIndex(tex.samplerIndex)], uv, lod);
}

float4 texture(SamplerTexture2D tex, float2 uv)
{
#ifdef TAVIK_ANY_HIT
    // Ray-tracing stages have no derivatives.
    return textureLod(tex, uv, 0.0);
#else
    uint image;
    const float2 dx = ddx(uv);
    const float2 dy = ddy(uv);
    if (!tavikResolveImage(tex, uv, image))
        return float4(1.0);
    return BindlessImage2D[NonUniformResourceIndex(image)].SampleGrad(
        BindlessSampler[NonUniformResourceIndex(tex.samplerIndex)], uv, dx, dy);
#endif
}

float4 textureGrad(SamplerTexture2D tex, float2 uv, float2 dx, float2 dy)
{
    uint image;
    if (!tavikResolveImage(tex, uv, image))
        return float4(1.0);
    return BindlessImage2D[NonUniformResourceIndex(image)].SampleGrad(
        BindlessSampler[NonUniformResourceIndex(tex.samplerIndex)], uv, dx, dy);
}

int2 textureSize(SamplerTexture2D tex, int mipLevel)
{
    uint image;
    float2 uv = float2(0.5, 0.5);
    if (!tavikResolveImage(tex, uv, image))
        return int2(1, 1);
    uint width, height, levels;
    BindlessImage2D[NonUniformResourceIndex(image)].GetDimensions(uint(mipLevel), width, height, levels);
    return int2(int(width), int(height));
}

// ---- Surfaces and closures ---------------------------------------------

// What a surface hands the G-buffer: metal/roughness shading inputs.
struct TavikSurface
{
    float3 baseColor;
    float metallic;
    float roughness;
    float specular;     // dielectric reflectance scale
    float3 normal;      // world space; zero means the geometric normal
    float3 emission;
    float opacity;      // coverage: below 0.5 cuts out in masked paths
    float transmission; // fraction of light passing through
    float ior;
    float unlit;        // 1: emission only
};

// One BSDF, EDF or VDF collapsed to the few terms the G-buffer keeps.
struct TavikClosure
{
    float3 diffuse;      // weighted diffuse albedo
    float3 specular;     // weighted specular tint
    float roughness;
    float metallic;
    float3 emission;
    float3 transmission; // weighted transmission tint
    float ior;
    float3 normal;       // world space; zero means the geometric normal
    float weight;        // 0 for an empty closure
};

TavikSurface tavikEmptySurface()
{
    TavikSurface s;
    s.baseColor = float3(0.0);
    s.metallic = 0.0;
    s.roughness = 1.0;
    s.specular = 0.0;
    s.normal = float3(0.0);
    s.emission = float3(0.0);
    s.opacity = 1.0;
    s.transmission = 0.0;
    s.ior = 1.5;
    s.unlit = 0.0;
    return s;
}

TavikClosure tavikEmptyClosure()
{
    TavikClosure c;
    c.diffuse = float3(0.0);
    c.specular = float3(0.0);
    c.roughness = 1.0;
    c.metallic = 0.0;
    c.emission = float3(0.0);
    c.transmission = float3(0.0);
    c.ior = 1.5;
    c.normal = float3(0.0);
    c.weight = 0.0;
    return c;
}

float iorToF0(float ior)
{
    float r = (ior - 1.0) / (ior + 1.0);
    return r * r;
}

float tavikLuminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
float tavikAverage(float3 c) { return (c.x + c.y + c.z) / 3.0; }
float tavikAverage(float2 c) { return (c.x + c.y) * 0.5; }

// A normal input that still holds its geometric default is reported as zero
// so that the G-buffer keeps the interpolated normal.
float3 tavikWorldNormal(float3 n)
{
    float3 g = tavikShadingVertex.normal;
    if (dot(n, n) < 1e-8 || all(abs(n - g) < 1e-5))
        return float3(0.0);
    return normalize(n);
}

// Tangent-space normals (UsdPreviewSurface) into world space.
float3 tavikTangentNormal(float3 n)
{
    if (all(abs(n - float3(0.0, 0.0, 1.0)) < 1e-5) || dot(n, n) < 1e-8)
        return float3(0.0);
    float3 t = tavikShadingVertex.tangent;
    float3 b = tavikShadingVertex.bitangent;
    float3 g = tavikShadingVertex.normal;
    return normalize(n.x * t + n.y * b + n.z * g);
}

TavikSurface tavikLerpSurface(TavikSurface a, TavikSurface b, float t)
{
    TavikSurface s;
    s.baseColor = lerp(a.baseColor, b.baseColor, t);
    s.metallic = lerp(a.metallic, b.metallic, t);
    s.roughness = lerp(a.roughness, b.roughness, t);
    s.specular = lerp(a.specular, b.specular, t);
    s.normal = t < 0.5 ? a.normal : b.normal;
    s.emission = lerp(a.emission, b.emission, t);
    s.opacity = lerp(a.opacity, b.opacity, t);
    s.transmission = lerp(a.transmission, b.transmission, t);
    s.ior = lerp(a.ior, b.ior, t);
    s.unlit = lerp(a.unlit, b.unlit, t);
    return s;
}

TavikClosure tavikScaleClosure(TavikClosure c, float3 w)
{
    c.diffuse *= w;
    c.specular *= w;
    c.emission *= w;
    c.transmission *= w;
    c.weight *= tavikAverage(w);
    return c;
}

TavikClosure tavikAddClosure(TavikClosure a, TavikClosure b)
{
    TavikClosure c;
    float wa = a.weight, wb = b.weight, sum = max(wa + wb, 1e-6);
    c.diffuse = a.diffuse + b.diffuse;
    c.specular = a.specular + b.specular;
    c.emission = a.emission + b.emission;
    c.transmission = a.transmission + b.transmission;
    c.roughness = (a.roughness * wa + b.roughness * wb) / sum;
    c.metallic = (a.metallic * wa + b.metallic * wb) / sum;
    c.ior = (a.ior * wa + b.ior * wb) / sum;
    c.normal = wa >= wb ? a.normal : b.normal;
    c.weight = wa + wb;
    return c;
}

TavikClosure tavikMixClosure(TavikClosure fg, TavikClosure bg, float mix_)
{
    return tavikAddClosure(tavikScaleClosure(fg, float3(mix_)), tavikScaleClosure(bg, float3(1.0 - mix_)));
}

// `top` over `base`: the base shows through what the top does not cover.
TavikClosure tavikLayerClosure(TavikClosure top, TavikClosure base)
{
    float cover = saturate(tavikLuminance(top.diffuse) + tavikAverage(top.specular) * top.metallic);
    TavikClosure c = tavikAddClosure(top, tavikScaleClosure(base, float3(1.0 - cover)));
    // A clear coat keeps the base's look; only its specular term is added.
    c.diffuse = top.diffuse + base.diffuse * (1.0 - cover);
    c.metallic = base.metallic;
    // The top's highlight is the one seen when it has one.
    c.roughness = any(top.specular > float3(0.0)) || base.weight <= 0.0 ? top.roughness : base.roughness;
    c.normal = any(base.normal != float3(0.0)) ? base.normal : top.normal;
    // Light passes the stack only where both layers let it through.
    c.transmission = top.weight > 0.0 && base.weight > 0.0 ? top.transmission * base.transmission
                                                            : top.transmission + base.transmission;
    return c;
}

// The G-buffer has one colour: the diffuse colour where light is reflected,
// the tint of what is seen through where it is transmitted.
float3 tavikTransmissionTint(float3 diffuse, float3 tint, float transmission)
{
    return lerp(diffuse, tint, saturate(transmission));
}

TavikSurface tavikClosureSurface(TavikClosure bsdf, TavikClosure edf, float opacity)
{
    TavikSurface s = tavikEmptySurface();
    float3 albedo = bsdf.diffuse + bsdf.specular * bsdf.metallic;
    float transmission = saturate(tavikAverage(bsdf.transmission));
    float3 tint = transmission > 0.0 ? bsdf.transmission / transmission : float3(1.0);
    s.baseColor = saturate(tavikTransmissionTint(albedo, tint, transmission));
    s.metallic = saturate(bsdf.metallic);
    s.roughness = saturate(bsdf.roughness);
    s.specular = saturate(tavikAverage(bsdf.specular) * (1.0 - bsdf.metallic));
    s.normal = bsdf.normal;
    s.emission = edf.emission + bsdf.emission;
    s.opacity = opacity;
    s.transmission = transmission;
    s.ior = bsdf.ior;
    return s;
}

// Shared by the uber shaders.
TavikSurface tavikPbrSurface(float3 baseColor, float metallic, float roughness, float specular, float3 normal,
                             float3 emission, float opacity, float transmission, float ior)
{
    TavikSurface s;
    s.baseColor = saturate(baseColor);
    s.metallic = saturate(metallic);
    s.roughness = saturate(roughness);
    s.specular = saturate(specular);
    s.normal = normal;
    s.emission = emission;
    s.opacity = saturate(opacity);
    s.transmission = saturate(transmission);
    s.ior = ior;
    s.unlit = 0.0;
    return s;
}

// ---- Inputs of the "gentavik" implementations (one field per MaterialX input)

struct tavik_standard_surface_inputs
{
    float diffuse_roughness;
    float metalness;
    float specular;
    float3 specular_color;
    float specular_roughness;
    float specular_IOR;
    float specular_anisotropy;
    float specular_rotation;
    float transmission;
    float3 transmission_color;
    float transmission_depth;
    float3 transmission_scatter;
    float transmission_scatter_anisotropy;
    float transmission_dispersion;
    float transmission_extra_roughness;
    float subsurface;
    float3 subsurface_color;
    float3 subsurface_radius;
    float subsurface_scale;
    float subsurface_anisotropy;
    float sheen;
    float3 sheen_color;
    float sheen_roughness;
    float coat;
    float3 coat_color;
    float coat_roughness;
    float coat_anisotropy;
    float coat_rotation;
    float coat_IOR;
    float3 coat_normal;
    float coat_affect_color;
    float coat_affect_roughness;
    float thin_film_thickness;
    float thin_film_IOR;
    float emission;
    float3 emission_color;
    float3 opacity;
    bool thin_walled;
    float3 normal;
    float3 tangent;
    float base;
    float3 base_color;
};

struct tavik_standard_surface_100_inputs
{
    float base;
    float3 base_color;
    float diffuse_roughness;
    float metalness;
    float specular;
    float3 specular_color;
    float specular_roughness;
    float specular_IOR;
    float specular_anisotropy;
    float specular_rotation;
    float transmission;
    float3 transmission_color;
    float transmission_depth;
    float3 transmission_scatter;
    float transmission_scatter_anisotropy;
    float transmission_dispersion;
    float transmission_extra_roughness;
    float subsurface;
    float3 subsurface_color;
    float3 subsurface_radius;
    float subsurface_scale;
    float subsurface_anisotropy;
    float sheen;
    float3 sheen_color;
    float sheen_roughness;
    float coat;
    float3 coat_color;
    float coat_roughness;
    float coat_anisotropy;
    float coat_rotation;
    float coat_IOR;
    float3 coat_normal;
    float coat_affect_color;
    float coat_affect_roughness;
    float thin_film_thickness;
    float thin_film_IOR;
    float emission;
    float3 emission_color;
    float3 opacity;
    bool thin_walled;
    float3 normal;
    float3 tangent;
};

struct tavik_open_pbr_surface_inputs
{
    float base_weight;
    float3 base_color;
    float base_diffuse_roughness;
    float base_metalness;
    float specular_weight;
    float3 specular_color;
    float specular_roughness;
    float specular_ior;
    float specular_roughness_anisotropy;
    float transmission_weight;
    float3 transmission_color;
    float transmission_depth;
    float3 transmission_scatter;
    float transmission_scatter_anisotropy;
    float transmission_dispersion_scale;
    float transmission_dispersion_abbe_number;
    float subsurface_weight;
    float3 subsurface_color;
    float subsurface_radius;
    float3 subsurface_radius_scale;
    float subsurface_scatter_anisotropy;
    float fuzz_weight;
    float3 fuzz_color;
    float fuzz_roughness;
    float coat_weight;
    float3 coat_color;
    float coat_roughness;
    float coat_roughness_anisotropy;
    float coat_ior;
    float coat_darkening;
    float thin_film_weight;
    float thin_film_thickness;
    float thin_film_ior;
    float emission_luminance;
    float3 emission_color;
    float geometry_opacity;
    bool geometry_thin_walled;
    float3 geometry_normal;
    float3 geometry_coat_normal;
    float3 geometry_tangent;
    float3 geometry_coat_tangent;
};

struct tavik_gltf_pbr_inputs
{
    float3 base_color;
    float metallic;
    float roughness;
    float3 normal;
    float3 tangent;
    float occlusion;
    float transmission;
    float specular;
    float3 specular_color;
    float ior;
    float alpha;
    int alpha_mode;
    float alpha_cutoff;
    float iridescence;
    float iridescence_ior;
    float iridescence_thickness;
    float3 sheen_color;
    float sheen_roughness;
    float clearcoat;
    float clearcoat_roughness;
    float3 clearcoat_normal;
    float3 emissive;
    float emissive_strength;
    float thickness;
    float attenuation_distance;
    float3 attenuation_color;
    float anisotropy_strength;
    float anisotropy_rotation;
    float dispersion;
};

struct tavik_usd_preview_surface_inputs
{
    float3 diffuseColor;
    float3 emissiveColor;
    int useSpecularWorkflow;
    float3 specularColor;
    float metallic;
    float roughness;
    float clearcoat;
    float clearcoatRoughness;
    float opacity;
    int opacityMode;
    float opacityThreshold;
    float ior;
    float3 normal;
    float displacement;
    float occlusion;
};

struct tavik_surface_unlit_inputs
{
    float emission;
    float3 emission_color;
    float transmission;
    float3 transmission_color;
    float opacity;
};

struct tavik_mix_surface_inputs
{
    TavikSurface fg;
    TavikSurface bg;
    float mix;
};

struct tavik_sides_inputs
{
    TavikSurface front;
    TavikSurface back;
};

struct tavik_surface_inputs
{
    TavikClosure bsdf;
    TavikClosure edf;
    float opacity;
    bool thin_walled;
};

struct tavik_lama_dielectric_inputs
{
    float3 reflectionTint;
    float3 transmissionTint;
    int fresnelMode;
    float IOR;
    float reflectivity;
    float roughness;
    float3 normal;
    float anisotropy;
    float3 direction;
    float rotation;
    float3 absorptionColor;
    float absorptionRadius;
    float3 scatterColor;
    float scatterAnisotropy;
};

struct tavik_lama_generalized_schlick_inputs
{
    float3 reflectionTint;
    float3 transmissionTint;
    int fresnelMode;
    float3 IOR;
    float3 reflectivity;
    float3 reflectivity90;
    float reflectivityProfile;
    float roughness;
    float3 normal;
    float anisotropy;
    float3 anisotropyDirection;
    float anisotropyRotation;
    float3 absorptionColor;
    float absorptionRadius;
    float3 scatterColor;
    float scatterAnisotropy;
};

struct tavik_lama_layer_inputs
{
    TavikClosure materialTop;
    TavikClosure materialBase;
    float topMix;
    float topThickness;
};

struct tavik_oren_nayar_diffuse_bsdf_inputs
{
    float weight;
    float3 color;
    float roughness;
    float3 normal;
    bool energy_compensation;
};

struct tavik_burley_diffuse_bsdf_inputs
{
    float weight;
    float3 color;
    float roughness;
    float3 normal;
};

struct tavik_translucent_bsdf_inputs
{
    float weight;
    float3 color;
    float3 normal;
};

struct tavik_subsurface_bsdf_inputs
{
    float weight;
    float3 color;
    float3 radius;
    float anisotropy;
    float3 normal;
};

struct tavik_dielectric_bsdf_inputs
{
    float weight;
    float3 tint;
    float ior;
    float2 roughness;
    bool retroreflective;
    float thinfilm_thickness;
    float thinfilm_ior;
    float3 normal;
    float3 tangent;
    int distribution;
    int scatter_mode;
};

struct tavik_generalized_schlick_bsdf_inputs
{
    float weight;
    float3 color0;
    float3 color82;
    float3 color90;
    float exponent;
    float2 roughness;
    bool retroreflective;
    float thinfilm_thickness;
    float thinfilm_ior;
    float3 normal;
    float3 tangent;
    int distribution;
    int scatter_mode;
};

struct tavik_conductor_bsdf_inputs
{
    float weight;
    float3 ior;
    float3 extinction;
    float2 roughness;
    bool retroreflective;
    float thinfilm_thickness;
    float thinfilm_ior;
    float3 normal;
    float3 tangent;
    int distribution;
};

struct tavik_sheen_bsdf_inputs
{
    float weight;
    float3 color;
    float roughness;
    float3 normal;
    int mode;
};

struct tavik_chiang_hair_bsdf_inputs
{
    float3 tint_R;
    float3 tint_TT;
    float3 tint_TRT;
    float ior;
    float2 roughness_R;
    float2 roughness_TT;
    float2 roughness_TRT;
    float cuticle_angle;
    float3 absorption_coefficient;
    float3 normal;
    float3 curve_direction;
};

struct tavik_uniform_edf_inputs
{
    float3 color;
};

struct tavik_conical_edf_inputs
{
    float3 color;
    float3 normal;
    float inner_angle;
    float outer_angle;
};

struct tavik_generalized_schlick_edf_inputs
{
    float3 color0;
    float3 color90;
    float exponent;
    TavikClosure base;
};

struct tavik_absorption_vdf_inputs
{
    float3 absorption;
};

struct tavik_anisotropic_vdf_inputs
{
    float3 absorption;
    float3 scattering;
    float anisotropy;
};

struct tavik_layer_bsdf_inputs
{
    TavikClosure top;
    TavikClosure base;
};

struct tavik_layer_vdf_inputs
{
    TavikClosure top;
    TavikClosure base;
};

struct tavik_mix_bsdf_inputs
{
    TavikClosure fg;
    TavikClosure bg;
    float mix;
};

struct tavik_mix_edf_inputs
{
    TavikClosure fg;
    TavikClosure bg;
    float mix;
};

struct tavik_mix_vdf_inputs
{
    TavikClosure fg;
    TavikClosure bg;
    float mix;
};

struct tavik_add_bsdf_inputs
{
    TavikClosure in1;
    TavikClosure in2;
};

struct tavik_add_edf_inputs
{
    TavikClosure in1;
    TavikClosure in2;
};

struct tavik_add_vdf_inputs
{
    TavikClosure in1;
    TavikClosure in2;
};

struct tavik_multiply_bsdf_color_inputs
{
    TavikClosure in1;
    float3 in2;
};

struct tavik_multiply_bsdf_float_inputs
{
    TavikClosure in1;
    float in2;
};

struct tavik_multiply_edf_color_inputs
{
    TavikClosure in1;
    float3 in2;
};

struct tavik_multiply_edf_float_inputs
{
    TavikClosure in1;
    float in2;
};

struct tavik_multiply_vdf_color_inputs
{
    TavikClosure in1;
    float3 in2;
};

struct tavik_multiply_vdf_float_inputs
{
    TavikClosure in1;
    float in2;
};

// ---- Surface shaders ----------------------------------------------------

TavikSurface tavik_standard_surface_100(tavik_standard_surface_100_inputs i)
{
    float3 baseColor = i.base * i.base_color;
    // A coat tints what is under it.
    baseColor = lerp(baseColor, baseColor * i.coat_color, i.coat * i.coat_affect_color);
    float roughness = lerp(i.specular_roughness, max(i.specular_roughness, i.coat_roughness),
                           i.coat * i.coat_affect_roughness);
    float specular = i.specular * tavikAverage(i.specular_color) * iorToF0(i.specular_IOR) / 0.04;
    return tavikPbrSurface(tavikTransmissionTint(baseColor, i.transmission_color, i.transmission), i.metalness,
                           roughness, specular, tavikWorldNormal(i.normal), i.emission * i.emission_color,
                           tavikAverage(i.opacity), i.transmission, i.specular_IOR);
}

TavikSurface tavik_standard_surface(tavik_standard_surface_inputs i)
{
    float3 baseColor = i.base * i.base_color;
    baseColor = lerp(baseColor, baseColor * i.coat_color, i.coat * i.coat_affect_color);
    float roughness = lerp(i.specular_roughness, max(i.specular_roughness, i.coat_roughness),
                           i.coat * i.coat_affect_roughness);
    float specular = i.specular * tavikAverage(i.specular_color) * iorToF0(i.specular_IOR) / 0.04;
    return tavikPbrSurface(tavikTransmissionTint(baseColor, i.transmission_color, i.transmission), i.metalness,
                           roughness, specular, tavikWorldNormal(i.normal), i.emission * i.emission_color,
                           tavikAverage(i.opacity), i.transmission, i.specular_IOR);
}

TavikSurface tavik_open_pbr_surface(tavik_open_pbr_surface_inputs i)
{
    float specular = i.specular_weight * tavikAverage(i.specular_color) * iorToF0(i.specular_ior) / 0.04;
    // Emission is given in nits; the G-buffer keeps relative radiance.
    float3 emission = i.emission_color * (i.emission_luminance / 1000.0);
    float3 baseColor = tavikTransmissionTint(i.base_weight * i.base_color, i.transmission_color, i.transmission_weight);
    return tavikPbrSurface(baseColor, i.base_metalness, i.specular_roughness, specular,
                           tavikWorldNormal(i.geometry_normal), emission, i.geometry_opacity, i.transmission_weight,
                           i.specular_ior);
}

TavikSurface tavik_gltf_pbr(tavik_gltf_pbr_inputs i)
{
    // alpha_mode: 0 opaque, 1 mask, 2 blend.
    float opacity = i.alpha_mode == 0 ? 1.0 : (i.alpha_mode == 1 ? (i.alpha >= i.alpha_cutoff ? 1.0 : 0.0) : i.alpha);
    return tavikPbrSurface(i.base_color * i.occlusion, i.metallic, i.roughness, i.specular * iorToF0(i.ior) / 0.04,
                           tavikWorldNormal(i.normal), i.emissive * i.emissive_strength, opacity, i.transmission, i.ior);
}

TavikSurface tavik_usd_preview_surface(tavik_usd_preview_surface_inputs i)
{
    float opacity = i.opacityThreshold > 0.0 ? (i.opacity < i.opacityThreshold ? 0.0 : 1.0) : i.opacity;
    float metallic = i.useSpecularWorkflow != 0 ? 0.0 : i.metallic;
    float specular = i.useSpecularWorkflow != 0 ? tavikAverage(i.specularColor) / 0.04 : iorToF0(i.ior) / 0.04;
    return tavikPbrSurface(i.diffuseColor * i.occlusion, metallic, i.roughness, specular,
                           tavikTangentNormal(i.normal), i.emissiveColor, opacity, 0.0, i.ior);
}

TavikSurface tavik_surface_unlit(tavik_surface_unlit_inputs i)
{
    TavikSurface s = tavikEmptySurface();
    s.emission = i.emission * i.emission_color;
    s.opacity = i.opacity;
    s.transmission = saturate(i.transmission * tavikAverage(i.transmission_color));
    s.unlit = 1.0;
    return s;
}

TavikSurface tavik_mix_surface(tavik_mix_surface_inputs i)
{
    return tavikLerpSurface(i.bg, i.fg, saturate(i.mix));
}

TavikSurface tavik_sides(tavik_sides_inputs i)
{
    return tavikFrontFacing ? i.front : i.back;
}

TavikSurface tavik_surface(tavik_surface_inputs i)
{
    return tavikClosureSurface(i.bsdf, i.edf, i.opacity);
}

// ---- Lama closures ------------------------------------------------------

TavikClosure tavik_lama_dielectric(tavik_lama_dielectric_inputs i)
{
    TavikClosure c = tavikEmptyClosure();
    c.specular = i.reflectionTint * iorToF0(i.IOR) / 0.04;
    c.transmission = i.transmissionTint;
    c.roughness = i.roughness;
    c.ior = i.IOR;
    c.normal = tavikWorldNormal(i.normal);
    c.weight = 1.0;
    return c;
}

TavikClosure tavik_lama_generalized_schlick(tavik_lama_generalized_schlick_inputs i)
{
    TavikClosure c = tavikEmptyClosure();
    c.specular = i.reflectivity;
    c.transmission = i.transmissionTint;
    c.roughness = i.roughness;
    c.normal = tavikWorldNormal(i.normal);
    c.weight = 1.0;
    return c;
}

TavikClosure tavik_lama_layer(tavik_lama_layer_inputs i)
{
    return tavikMixClosure(i.materialTop, i.materialBase, saturate(i.topMix));
}

// ---- BSDFs --------------------------------------------------------------

TavikClosure tavikDiffuseClosure(float weight, float3 color, float roughness, float3 normal)
{
    TavikClosure c = tavikEmptyClosure();
    c.diffuse = weight * color;
    c.roughness = roughness;
    c.normal = tavikWorldNormal(normal);
    c.weight = weight;
    return c;
}

TavikClosure tavik_oren_nayar_diffuse_bsdf(tavik_oren_nayar_diffuse_bsdf_inputs i)
{
    return tavikDiffuseClosure(i.weight, i.color, max(i.roughness, 0.5), i.normal);
}

TavikClosure tavik_burley_diffuse_bsdf(tavik_burley_diffuse_bsdf_inputs i)
{
    return tavikDiffuseClosure(i.weight, i.color, max(i.roughness, 0.5), i.normal);
}

TavikClosure tavik_translucent_bsdf(tavik_translucent_bsdf_inputs i)
{
    TavikClosure c = tavikDiffuseClosure(i.weight, i.color, 1.0, i.normal);
    c.transmission = i.weight * i.color * 0.5;
    return c;
}

TavikClosure tavik_subsurface_bsdf(tavik_subsurface_bsdf_inputs i)
{
    return tavikDiffuseClosure(i.weight, i.color, 1.0, i.normal);
}

// scatter_mode: 0 reflection, 1 transmission, 2 both.
TavikClosure tavikSpecularClosure(float weight, float3 tint, float ior, float2 roughness, float3 normal, int scatterMode)
{
    TavikClosure c = tavikEmptyClosure();
    if (scatterMode != 1)
        c.specular = weight * tint * iorToF0(ior) / 0.04;
    if (scatterMode != 0)
        c.transmission = weight * tint;
    c.roughness = sqrt(tavikAverage(roughness));
    c.ior = ior;
    c.normal = tavikWorldNormal(normal);
    c.weight = weight;
    return c;
}

TavikClosure tavik_dielectric_bsdf(tavik_dielectric_bsdf_inputs i)
{
    return tavikSpecularClosure(i.weight, i.tint, i.ior, i.roughness, i.normal, i.scatter_mode);
}

TavikClosure tavik_generalized_schlick_bsdf(tavik_generalized_schlick_bsdf_inputs i)
{
    TavikClosure c = tavikSpecularClosure(i.weight, i.color90, 1.5, i.roughness, i.normal, i.scatter_mode);
    if (i.scatter_mode != 1)
        c.specular = i.weight * i.color0 / 0.04;
    return c;
}

TavikClosure tavik_conductor_bsdf(tavik_conductor_bsdf_inputs i)
{
    TavikClosure c = tavikEmptyClosure();
    // Normal-incidence reflectance of a conductor from its complex index.
    float3 n = i.ior, k = i.extinction;
    float3 f0 = ((n - 1.0) * (n - 1.0) + k * k) / ((n + 1.0) * (n + 1.0) + k * k);
    c.specular = i.weight * saturate(f0);
    c.metallic = 1.0;
    c.roughness = sqrt(tavikAverage(i.roughness));
    c.normal = tavikWorldNormal(i.normal);
    c.weight = i.weight;
    return c;
}

TavikClosure tavik_sheen_bsdf(tavik_sheen_bsdf_inputs i)
{
    TavikClosure c = tavikEmptyClosure();
    c.diffuse = i.weight * i.color * 0.1;
    c.roughness = i.roughness;
    c.normal = tavikWorldNormal(i.normal);
    c.weight = i.weight * 0.1;
    return c;
}

TavikClosure tavik_chiang_hair_bsdf(tavik_chiang_hair_bsdf_inputs i)
{
    TavikClosure c = tavikEmptyClosure();
    c.diffuse = saturate(i.tint_TT * i.tint_TRT);
    c.specular = i.tint_R;
    c.roughness = tavikAverage(i.roughness_R);
    c.weight = 1.0;
    return c;
}

// ---- EDFs ---------------------------------------------------------------

TavikClosure tavikEmission(float3 color)
{
    TavikClosure c = tavikEmptyClosure();
    c.emission = color;
    c.weight = 1.0;
    return c;
}

TavikClosure tavik_uniform_edf(tavik_uniform_edf_inputs i) { return tavikEmission(i.color); }
TavikClosure tavik_conical_edf(tavik_conical_edf_inputs i) { return tavikEmission(i.color); }
TavikClosure tavik_generalized_schlick_edf(tavik_generalized_schlick_edf_inputs i)
{
    TavikClosure c = i.base;
    c.emission *= i.color0;
    return c;
}

// ---- VDFs: volumes are not rendered; they leave the surface as it is ------

TavikClosure tavik_absorption_vdf(tavik_absorption_vdf_inputs i) { return tavikEmptyClosure(); }
TavikClosure tavik_anisotropic_vdf(tavik_anisotropic_vdf_inputs i) { return tavikEmptyClosure(); }

// ---- Layering and combination -------------------------------------------

TavikClosure tavik_layer_bsdf(tavik_layer_bsdf_inputs i) { return tavikLayerClosure(i.top, i.base); }
TavikClosure tavik_layer_vdf(tavik_layer_vdf_inputs i) { return i.top; }
TavikClosure tavik_mix_bsdf(tavik_mix_bsdf_inputs i) { return tavikMixClosure(i.fg, i.bg, saturate(i.mix)); }
TavikClosure tavik_mix_edf(tavik_mix_edf_inputs i) { return tavikMixClosure(i.fg, i.bg, saturate(i.mix)); }
TavikClosure tavik_mix_vdf(tavik_mix_vdf_inputs i) { return tavikMixClosure(i.fg, i.bg, saturate(i.mix)); }
TavikClosure tavik_add_bsdf(tavik_add_bsdf_inputs i) { return tavikAddClosure(i.in1, i.in2); }
TavikClosure tavik_add_edf(tavik_add_edf_inputs i) { return tavikAddClosure(i.in1, i.in2); }
TavikClosure tavik_add_vdf(tavik_add_vdf_inputs i) { return tavikAddClosure(i.in1, i.in2); }
TavikClosure tavik_multiply_bsdf_color(tavik_multiply_bsdf_color_inputs i) { return tavikScaleClosure(i.in1, i.in2); }
TavikClosure tavik_multiply_bsdf_float(tavik_multiply_bsdf_float_inputs i) { return tavikScaleClosure(i.in1, float3(i.in2)); }
TavikClosure tavik_multiply_edf_color(tavik_multiply_edf_color_inputs i) { return tavikScaleClosure(i.in1, i.in2); }
TavikClosure tavik_multiply_edf_float(tavik_multiply_edf_float_inputs i) { return tavikScaleClosure(i.in1, float3(i.in2)); }
TavikClosure tavik_multiply_vdf_color(tavik_multiply_vdf_color_inputs i) { return tavikScaleClosure(i.in1, i.in2); }
TavikClosure tavik_multiply_vdf_float(tavik_multiply_vdf_float_inputs i) { return tavikScaleClosure(i.in1, float3(i.in2)); }
