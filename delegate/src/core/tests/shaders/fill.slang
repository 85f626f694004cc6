// Writes `scale * index + offset` into every element of `values`.
struct FillParameters
{
    float scale;
    float offset;
};

[[vk::binding(0, 0)]] RWStructuredBuffer<float> values;
[[vk::binding(1, 0)]] Texture2D unusedTexture;
[[vk::push_constant]] ConstantBuffer<FillParameters> fill;

[shader("compute")]
[numthreads(4, 1, 1)]
void computeMain(uint3 id : SV_DispatchThreadID)
{
    values[id.x] = fill.scale * float(id.x) + fill.offset;
}
