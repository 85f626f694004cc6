// One triangle in clip space, coloured by a push-constant tint.
struct Tint
{
    float4 color;
};

[[vk::push_constant]] ConstantBuffer<Tint> tint;

struct VertexOutput
{
    float4 position : SV_Position;
};

[shader("vertex")]
VertexOutput vertexMain(uint vertexId : SV_VertexID)
{
    const float2 corners[3] = { float2(-0.5, -0.5), float2(0.5, -0.5), float2(0.0, 0.5) };
    VertexOutput output;
    output.position = float4(corners[vertexId], 0.0, 1.0);
    return output;
}

[shader("fragment")]
float4 fragmentMain(VertexOutput input) : SV_Target
{
    return tint.color;
}
