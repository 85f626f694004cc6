// Text glyphs: one quad per glyph, sampling the font atlas's signed-distance
// cell. The atlas keeps the distance in all three colour channels, so the
// median of the three is the distance whether the field is multi-channel or not.
import PanelQuad;

struct TextBlock
{
    float4 quad;          // x, y, width, height in pixels
    float4 uv;            // uMin, vMin, uMax, vMax of the cell
    float4 color;
    float2 extent;
    float distanceRange;  // width of the distance ramp in atlas texels
    float unused;
};
[[vk::push_constant]] ConstantBuffer<TextBlock> block;
[[vk::binding(0, 0)]] Sampler2D atlas;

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
    // The cell's first row is the glyph's bottom: vMin along the quad's bottom edge.
    result.uv = float2(lerp(block.uv.x, block.uv.z, corner.x), lerp(block.uv.w, block.uv.y, corner.y));
    result.position = pixelToClip(block.quad.xy + corner * block.quad.zw, block.extent);
    return result;
}

float median(float a, float b, float c)
{
    return max(min(a, b), min(max(a, b), c));
}

[shader("fragment")]
float4 fragmentMain(VertexOut input) : SV_Target
{
    float3 field = atlas.Sample(input.uv).rgb;
    float signedDistance = median(field.r, field.g, field.b) - 0.5;
    // Distance range in screen pixels, at least 1 so small text stays smooth.
    uint width, height;
    atlas.GetDimensions(width, height);
    float2 unitRange = block.distanceRange / float2(width, height);
    float2 screenTexelSize = 1.0 / fwidth(input.uv);
    float screenRange = max(0.5 * dot(unitRange, screenTexelSize), 1.0);
    float coverage = saturate(screenRange * signedDistance + 0.5);
    return float4(block.color.rgb, block.color.a * coverage);
}
