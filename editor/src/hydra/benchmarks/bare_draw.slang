// The textured set benchmark's reference: the set's world-space triangles
// with the orbit's view-projection (OpenGL's clip space, as the viewport
// computes it) and one colour, into one colour and one depth target.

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
    float4 clip = mul(float4(position, 1.0), push.viewProjection);
    // Vulkan's clip space: y down, depth from 0.
    o.position = float4(clip.x, -clip.y, 0.5 * (clip.z + clip.w), clip.w);
    return o;
}

[shader("fragment")]
float4 fragmentMain(VertexOutput input) : SV_Target0
{
    return float4(0.8, 0.8, 0.8, 1.0);
}
