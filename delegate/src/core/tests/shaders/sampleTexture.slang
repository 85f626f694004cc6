// Two sets: a combined image sampler in set 0, the output buffer in set 1.
[[vk::binding(0, 0)]] Sampler2D colorMap;
[[vk::binding(0, 1)]] RWStructuredBuffer<float4> outputs;

[shader("compute")]
[numthreads(1, 1, 1)]
void computeMain(uint3 id : SV_DispatchThreadID)
{
    outputs[0] = colorMap.SampleLevel(float2(0.5, 0.5), 0.0);
}
