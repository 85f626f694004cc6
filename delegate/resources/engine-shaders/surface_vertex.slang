#pragma once
// Vertex pulling shared by the surface passes (G-buffer, shadow maps,
// transmissive back depth): the batch's bindless buffers, the camera block
// and per-draw transforms, as frame recording writes them.
//
// Matrices arrive column-major while the session lays matrices out row by
// row, so each one reads as its transpose: transform with mul(v, m).

#include "vertex_extras.slang"

struct CameraBlock
{
    float4x4 identity;
    float4x4 view;
    float4x4 jitteredProjection;
    float4x4 previousView;
    float4x4 jitter;
    float4 overrideColor;  // rgb mixed over every base colour by a
    float4 wireframeColor; // rgb mixed over the wire's colour by a
    float4 surfaceStyle;   // x 1: generated normals flat, y 1: unlit, z alpha threshold, w clip planes
    float4 pointStyle;     // x point size in pixels
    float4 eye;            // camera position in world space, w 1
    float4 clipPlanes[8];  // view space: kept where dot(p, xyz) + w >= 0
};

struct DrawTransform
{
    float4x4 model;
    float4x4 normalMatrix;
    float4 determinantSign; // x: -1 for mirrored transforms, y: 1 for normals made from the points
};

struct DrawRecord
{
    uint indexCount;
    uint instanceCount;
    uint firstIndex;
    int vertexOffset;
    uint firstInstance;
    uint sourceIndex;
    uint materialOffset; // byte offset / 16 of the material record
    uint bin;
};

// bindlessBuffers elements.
static const uint kPositions = 0;
static const uint kIndices = 1;
static const uint kDraws = 2;
static const uint kMaterials = 3;
static const uint kAttributes = 4;

[[vk::binding(0, 0)]] ConstantBuffer<CameraBlock> MVP;
[[vk::binding(0, 1)]] Texture2D BindlessImage2D[];
[[vk::binding(0, 2)]] SamplerState BindlessSampler[32];
[[vk::binding(0, 3)]] ByteAddressBuffer bindlessBuffers[5];
[[vk::binding(1, 3)]] StructuredBuffer<uint2> pickingIds; // (instanceId, primId) per draw source
[[vk::binding(2, 3)]] StructuredBuffer<DrawTransform> drawTransforms;

float2 signNotZero(float2 v)
{
    return float2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0);
}

float3 octahedralDecode(float2 e)
{
    float3 v = float3(e, 1.0 - abs(e.x) - abs(e.y));
    if (v.z < 0.0)
        v.xy = (1.0 - abs(v.yx)) * signNotZero(v.xy);
    return normalize(v);
}

float3 unpackNormal(uint word)
{
    float x = float(int(word << 16) >> 16) / 32767.0;
    float y = float(int(word) >> 16) / 32767.0;
    return octahedralDecode(clamp(float2(x, y), -1.0, 1.0));
}

struct SurfaceVertex
{
    float4 world;
    float3 normal; // world space, not normalised
    float2 texcoord;
    float generatedNormals; // 1: the mesh's normals were made from its points
    float2 texcoord1; // the second set; set 0 again without extras
    float4 color;     // white without extras
    DrawRecord draw;
};

SurfaceVertex pullSurfaceVertex(uint firstDraw, uint drawIndex, uint vertexIndex)
{
    SurfaceVertex v;
    v.draw = bindlessBuffers[kDraws].Load<DrawRecord>((firstDraw + drawIndex) * 32);
    DrawTransform transform = drawTransforms[v.draw.sourceIndex];
    float3 local = bindlessBuffers[kPositions].Load<float3>(vertexIndex * 12);
    uint4 attribute = bindlessBuffers[kAttributes].Load4(vertexIndex * 16);
    v.world = mul(float4(local, 1.0), transform.model);
    v.normal = mul(float4(unpackNormal(attribute.x), 0.0), transform.normalMatrix).xyz;
    v.texcoord = asfloat(attribute.zw);
    v.generatedNormals = transform.determinantSign.y;
    v.texcoord1 = v.texcoord;
    v.color = float4(1.0);
    const uint record = v.draw.materialOffset * 16;
    if ((bindlessBuffers[kMaterials].Load(record + kRecordFlags) & kFlagVertexExtras) != 0) {
        const uint extrasOffset = bindlessBuffers[kMaterials].Load(record + kRecordExtrasOffset);
        const VertexExtras extras =
            decodeVertexExtras(bindlessBuffers[kAttributes].Load4(extrasOffset + vertexIndex * 16));
        v.texcoord1 = extras.texcoord1;
        v.color = extras.color;
    }
    return v;
}

// The fallback constants of a material record's header.
struct MaterialConstants
{
    float3 color;
    float opacity;
    float3 emissive;
    float metallic;
    float roughness;
};

MaterialConstants loadMaterialConstants(uint byteOffset)
{
    ByteAddressBuffer materials = bindlessBuffers[kMaterials];
    float4 a = asfloat(materials.Load4(byteOffset));
    float4 b = asfloat(materials.Load4(byteOffset + 16));
    MaterialConstants m;
    m.color = a.rgb;
    m.opacity = a.a;
    m.emissive = b.rgb;
    m.metallic = b.a;
    m.roughness = asfloat(materials.Load(byteOffset + 32));
    return m;
}

// Clip planes (view space) cut the surface away where it lies behind one:
// it is not drawn and casts no shadow.
void tavikClip(float3 worldPosition)
{
    const uint planes = uint(MVP.surfaceStyle.w);
    if (planes == 0)
        return;
    const float4 p = mul(float4(worldPosition, 1.0), MVP.view);
    for (uint i = 0; i < planes; ++i) {
        if (dot(p.xyz, MVP.clipPlanes[i].xyz) + MVP.clipPlanes[i].w < 0.0)
            discard;
    }
}
