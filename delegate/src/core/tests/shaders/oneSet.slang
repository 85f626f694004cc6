// Everything in set 0: a combined image sampler array and a buffer.
[[vk::binding(0, 0)]] Sampler2D colorMaps[4];
[[vk::binding(1, 0)]] RWStructuredBuffer<float4> outputs;

[shader("compute")]
[numthreads(1, 1, 1)]
void computeMain(uint3 id : SV_DispatchThreadID)
{
    outputs[id.x] = colorMaps[id.x % 4].SampleLevel(float2(0.5, 0.5), 0.0);
}
