// Copies every texel of a float colour target into a buffer, row-major, so
// tests can read G-buffer targets that have no transfer usage.
struct ProbeConstants
{
    uint width;
    uint height;
};

[[vk::push_constant]] ConstantBuffer<ProbeConstants> probe;
[[vk::binding(0, 0)]] Sampler2D<float4> image;
[[vk::binding(1, 0)]] RWStructuredBuffer<float4> texels;

[shader("compute")]
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= probe.width || id.y >= probe.height)
        return;
    texels[id.y * probe.width + id.x] = image.Load(int3(int2(id.xy), 0));
}
