// Frustum culling of one surface batch: one invocation per draw record;
// visible records are appended to their bin in "outputIndirectDraws" and
// counted in the first half of "outputDrawCount" (the second half holds
// each bin's first record position, written by the host).

struct DrawRecord
{
    uint indexCount;
    uint instanceCount; // 0: hidden this frame
    uint firstIndex;
    int vertexOffset;
    uint firstInstance;
    uint sourceIndex;
    uint materialOffset;
    uint bin;
};

struct Bounds
{
    float4 center; // world space
    float4 halfExtent; // xyz world-space half extents
};

struct ViewPlanes
{
    float4 planes[6]; // inside where dot(plane.xyz, p) + plane.w >= 0
};

struct CullingPush
{
    uint drawCount;
    uint binCount;
};

[[vk::binding(0, 0)]] StructuredBuffer<Bounds> meshBboxDatas;
[[vk::binding(0, 1)]] StructuredBuffer<DrawRecord> inputIndirectDraws;
[[vk::binding(0, 2)]] RWStructuredBuffer<DrawRecord> outputIndirectDraws;
[[vk::binding(0, 3)]] RWStructuredBuffer<uint> outputDrawCount;
[[vk::binding(0, 4)]] ConstantBuffer<ViewPlanes> viewData;
[[vk::push_constant]] ConstantBuffer<CullingPush> push;

// A box survives unless it lies wholly outside one plane.
bool boxInFrustum(float3 center, float3 halfExtent)
{
    for (uint i = 0; i < 6; ++i) {
        float4 plane = viewData.planes[i];
        float reach = dot(abs(plane.xyz), halfExtent);
        if (dot(plane.xyz, center) + plane.w + reach < 0.0)
            return false;
    }
    return true;
}

[shader("compute")]
[numthreads(256, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint index = id.x;
    if (index >= push.drawCount)
        return;
    DrawRecord draw = inputIndirectDraws[index];
    if (draw.instanceCount == 0)
        return;
    Bounds bounds = meshBboxDatas[draw.sourceIndex];
    // A homogeneous centre (w != 1) comes from a projective transform.
    float w = abs(bounds.center.w) > 1e-20 ? bounds.center.w : 1.0;
    if (!boxInFrustum(bounds.center.xyz / w, bounds.halfExtent.xyz))
        return;
    // A record naming a bin the batch lacks has no room anywhere.
    uint bin = draw.bin;
    if (bin >= push.binCount)
        return;
    uint slot;
    InterlockedAdd(outputDrawCount[bin], 1u, slot);
    uint binStart = outputDrawCount[push.binCount + bin];
    outputIndirectDraws[binStart + slot] = draw;
}
