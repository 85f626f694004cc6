// The frame benchmark's reference: one indexed mesh drawn with a plain
// transform and a constant colour into one colour and one depth target.

struct Push
{
    float4x4 viewProjection;
};
[[vk::push_constant]] ConstantBuffer<Push> push;

struct VertexOutput
{
    float4 position : SV_Position;
};

[shader("vertex")]
VertexOutput vertexMain([[vk::location(0)]] float3 position : POSITION)
{
    VertexOutput o;
    o.position = mul(float4(position, 1.0), push.viewProjection);
    return o;
}

[shader("fragment")]
float4 fragmentMain(VertexOutput input) : SV_Target0
{
    return float4(0.8, 0.8, 0.8, 1.0);
}
