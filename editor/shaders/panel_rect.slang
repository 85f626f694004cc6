// Filled rectangles of a panel. params.x scales the opacity; params.y is a
// corner radius in pixels (the editor passes 1 and 0: opaque, square). The
// width side runs along the unit axis, the height side along (-axis.y,
// axis.x); (1, 0) is axis-aligned and gives exactly the unrotated corners.
import PanelQuad;

struct RectBlock
{
    float4 rect;   // x, y, width, height in pixels
    float4 color;  // straight alpha
    float2 extent; // viewport size in pixels
    float2 params;
    float2 axis;
};
[[vk::push_constant]] ConstantBuffer<RectBlock> block;

struct VertexOut
{
    float4 position : SV_Position;
    float2 local : TEXCOORD0; // pixels from the rectangle's top-left corner
};

[shader("vertex")]
VertexOut vertexMain(uint vertexId : SV_VulkanVertexID)
{
    float2 corner = quadCorner(vertexId);
    VertexOut result;
    result.local = corner * block.rect.zw;
    float2 along = block.axis;
    float2 across = float2(-block.axis.y, block.axis.x);
    float2 pixel = block.rect.xy + result.local.x * along + result.local.y * across;
    result.position = pixelToClip(pixel, block.extent);
    return result;
}

[shader("fragment")]
float4 fragmentMain(VertexOut input) : SV_Target
{
    float alpha = block.color.a * block.params.x;
    float radius = min(block.params.y, 0.5 * min(block.rect.z, block.rect.w));
    if (radius > 0.0)
    {
        float2 halfSize = 0.5 * block.rect.zw;
        float2 q = abs(input.local - halfSize) - (halfSize - radius);
        float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        alpha *= saturate(0.5 - distance);
    }
    return float4(block.color.rgb, alpha);
}
