// Copies every texel of every level and layer of a float array image into a
// buffer, level-major then layer then row, so tests can read images that
// have no transfer usage.
struct ProbeConstants
{
    uint level;
    uint size;
    uint layers;
    uint firstValue;
};

[[vk::push_constant]] ConstantBuffer<ProbeConstants> probe;
[[vk::binding(0, 0)]] Sampler2DArray<float> image;
[[vk::binding(1, 0)]] RWStructuredBuffer<float> values;

[shader("compute")]
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= probe.size || id.y >= probe.size || id.z >= probe.layers)
        return;
    const uint index = probe.firstValue + (id.z * probe.size + id.y) * probe.size + id.x;
    values[index] = image.Load(int4(int2(id.xy), int(id.z), int(probe.level)));
}
