// Full-screen triangle strip of four vertices made from the vertex index;
// no vertex input. uv (0, 0) is the top-left texel of the targets, since
// the engine's viewport is flipped.

struct FullscreenOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float2 uv : TEXCOORD0;
};

[shader("vertex")]
FullscreenOutput vertexMain(uint vertexId : SV_VertexID)
{
    float2 uv = float2(float(vertexId & 1u), float((vertexId >> 1) & 1u));
    FullscreenOutput output;
    // The flipped viewport maps clip y = +1 to the top row.
    output.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    output.uv = uv;
    return output;
}
