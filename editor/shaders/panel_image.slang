// Images of a panel: the cached RGBA image stretched over the rectangle and
// multiplied by the tint (white leaves it unchanged).
import PanelQuad;

struct ImageBlock
{
    float4 rect;
    float4 tint;
    float2 extent;
    float2 unused;
};
[[vk::push_constant]] ConstantBuffer<ImageBlock> block;
[[vk::binding(0, 0)]] Sampler2D image;

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

[shader("vertex")]
VertexOut vertexMain(uint vertexId : SV_VulkanVertexID)
{
    float2 corner = quadCorner(vertexId);
    VertexOut result;
    result.uv = corner;
    result.position = pixelToClip(block.rect.xy + corner * block.rect.zw, block.extent);
    return result;
}

[shader("fragment")]
float4 fragmentMain(VertexOut input) : SV_Target
{
    return image.Sample(input.uv) * block.tint;
}
