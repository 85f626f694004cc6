// GPU skinning: poses vertexCount vertices of one draw range in place in the
// batch vertex buffer. Blend shapes first (by the vertex's source point),
// then linear blend skinning of the position, normal (through the normal
// matrices) and tangent. A mesh posed without joints keeps its blend-shaped
// rest position, as CPU picking does.
struct SkinningConstants
{
    uint vertexCount;
    uint sourceFirstVertex;
    uint targetFirstVertex;
    uint numInfluencesPerComponent;
    uint hasConstantInfluences;
    uint jointOffset;
    uint weightOffset;
    uint weightCount;
    uint pointIndexOffset;
    uint influencesOffset;
    uint rangesOffset;
    uint rangeCount;
    uint offsetsOffset;
    uint jointCount;
    uint attributesOffset;
    uint targetAttributesOffset;
};

[[vk::push_constant]] ConstantBuffer<SkinningConstants> constants;
[[vk::binding(0, 0)]] ByteAddressBuffer pose;
[[vk::binding(0, 1)]] ByteAddressBuffer skin;
[[vk::binding(0, 2)]] RWByteAddressBuffer vertices;

static const uint kJointBytes = 112;

float2 octahedral(float3 v)
{
    const float s = abs(v.x) + abs(v.y) + abs(v.z);
    if (!(s > 0.0))
        return float2(0.0, 0.0);
    float2 e = v.xy / s;
    if (v.z / s < 0.0) {
        const float2 signs = float2(e.x < 0.0 ? -1.0 : 1.0, e.y < 0.0 ? -1.0 : 1.0);
        e = (1.0 - abs(e.yx)) * signs;
    }
    return clamp(e, -1.0, 1.0);
}

float3 fromOctahedral(float2 e)
{
    float3 n = float3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) {
        const float2 signs = float2(n.x < 0.0 ? -1.0 : 1.0, n.y < 0.0 ? -1.0 : 1.0);
        n.xy = (1.0 - abs(n.yx)) * signs;
    }
    const float len = length(n);
    return len > 0.0 ? n / len : float3(0.0, 0.0, 1.0);
}

// Rounds half away from zero, like the host packing.
float roundAway(float x)
{
    return sign(x) * floor(abs(x) + 0.5);
}

float3 unpackNormal(uint bits)
{
    const int x = int(bits << 16) >> 16;
    const int y = int(bits) >> 16;
    return fromOctahedral(float2(x, y) / 32767.0);
}

uint packNormal(float3 n)
{
    const float2 e = octahedral(n);
    const int x = int(roundAway(e.x * 32767.0));
    const int y = int(roundAway(e.y * 32767.0));
    return (uint(x) & 0xFFFFu) | ((uint(y) & 0xFFFFu) << 16);
}

float3 unpackTangent(uint bits)
{
    const float x = float(bits & 0x7FFFu) - 16383.0;
    const float y = float((bits >> 15) & 0x7FFFu) - 16383.0;
    return fromOctahedral(float2(x, y) / 16383.0);
}

uint packTangent(float3 t, uint handedness)
{
    const float2 e = octahedral(t);
    const uint x = uint(int(roundAway(e.x * 16383.0)) + 16383);
    const uint y = uint(int(roundAway(e.y * 16383.0)) + 16383);
    return (x & 0x7FFFu) | ((y & 0x7FFFu) << 15) | handedness;
}

float4x4 jointMatrix(uint joint)
{
    const uint at = constants.jointOffset + joint * kJointBytes;
    // Column-major storage: each float4 is a column.
    const float4 c0 = asfloat(pose.Load4(at));
    const float4 c1 = asfloat(pose.Load4(at + 16));
    const float4 c2 = asfloat(pose.Load4(at + 32));
    const float4 c3 = asfloat(pose.Load4(at + 48));
    return transpose(float4x4(c0, c1, c2, c3));
}

float3x3 normalMatrix(uint joint)
{
    const uint at = constants.jointOffset + joint * kJointBytes + 64;
    const float3 c0 = asfloat(pose.Load3(at));
    const float3 c1 = asfloat(pose.Load3(at + 16));
    const float3 c2 = asfloat(pose.Load3(at + 32));
    return transpose(float3x3(c0, c1, c2));
}

[shader("compute")]
[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= constants.vertexCount)
        return;
    const uint source = constants.sourceFirstVertex + id.x;
    const uint target = constants.targetFirstVertex + id.x;
    uint skinBytes;
    skin.GetDimensions(skinBytes);

    float3 position = asfloat(skin.Load3(source * 12));
    const uint4 attribute = skin.Load4(constants.attributesOffset + source * 16);
    float3 normal = unpackNormal(attribute.x);
    float3 tangent = unpackTangent(attribute.y);
    const uint point = skin.Load(constants.pointIndexOffset + source * 4);

    if (point < constants.rangeCount) {
        const int2 range = asint(skin.Load2(constants.rangesOffset + point * 8));
        const uint offsetCount = (skinBytes - constants.offsetsOffset) / 16;
        for (int k = max(range.x, 0); k < range.y && uint(k) < offsetCount; ++k) {
            const float4 offset = asfloat(skin.Load4(constants.offsetsOffset + uint(k) * 16));
            // A negative or non-finite shape index names no weight.
            if (!(offset.w >= 0.0) || offset.w >= float(constants.weightCount))
                continue;
            const float weight = asfloat(pose.Load(constants.weightOffset + uint(offset.w) * 4));
            position += weight * offset.xyz;
        }
    }

    const uint perPoint = constants.numInfluencesPerComponent;
    if (perPoint > 0 && constants.jointCount > 0) {
        const uint influenceCount = (constants.rangesOffset - constants.influencesOffset) / 8;
        const uint first = constants.hasConstantInfluences != 0 ? 0 : point * perPoint;
        const uint end = min(first + perPoint, influenceCount);
        float3 posed = 0.0;
        float3 posedNormal = 0.0;
        float3 posedTangent = 0.0;
        for (uint k = first; k < end; ++k) {
            const float2 influence = asfloat(skin.Load2(constants.influencesOffset + k * 8));
            const float joint = influence.x;
            const float weight = influence.y;
            if (weight == 0.0 || !(joint >= 0.0) || joint >= float(constants.jointCount))
                continue;
            const float4x4 m = jointMatrix(uint(joint));
            posed += weight * mul(m, float4(position, 1.0)).xyz;
            posedNormal += weight * mul(normalMatrix(uint(joint)), normal);
            posedTangent += weight * mul((float3x3)m, tangent);
        }
        position = posed;
        normal = length(posedNormal) > 0.0 ? normalize(posedNormal) : normal;
        tangent = length(posedTangent) > 0.0 ? normalize(posedTangent) : tangent;
    }

    vertices.Store3(target * 12, asuint(position));
    const uint packedAttribute = constants.targetAttributesOffset + target * 16;
    vertices.Store2(packedAttribute, uint2(packNormal(normal), packTangent(tangent, attribute.y & (1u << 30))));
    vertices.Store2(packedAttribute + 8, attribute.zw);
}
