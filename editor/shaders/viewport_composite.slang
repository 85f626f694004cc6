// The viewport's rendered image, drawn over the whole viewport with one
// triangle, with a ground grid (the y = 0 plane) where nothing was rendered.
// TODO(render): the transform gizmo (tool, centre, size and axis are in the block).

struct CompositeBlock
{
    float4 positionNear;     // camera position; near distance
    float4 forwardFar;       // unit view direction; far distance
    float4 rightOrtho;       // x axis / projection x scale; 1 if orthographic
    float4 upParam0;         // y axis / projection y scale; first further parameter
    float4 param1GridDepthScale; // second parameter; grid on; depth bound; content scale
    float4 gizmoCenterSize;
    float4 gizmoToolAxis;
};
[[vk::push_constant]] ConstantBuffer<CompositeBlock> block;
[[vk::binding(0, 0)]] Sampler2D colorImage;
[[vk::binding(1, 0)]] Sampler2D depthImage;

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

[shader("vertex")]
VertexOut vertexMain(uint vertexId : SV_VulkanVertexID)
{
    float2 corner = float2((vertexId << 1) & 2, vertexId & 2); // (0,0) (2,0) (0,2)
    VertexOut result;
    result.uv = corner;
    result.position = float4(corner * 2.0 - 1.0, 0.0, 1.0);
    return result;
}

// Coverage of the unit grid's lines at a point of the ground plane.
float gridLines(float2 ground, float lineWidthPixels)
{
    float2 derivative = max(fwidth(ground), 1e-6);
    float2 distanceToLine = abs(frac(ground - 0.5) - 0.5) / derivative;
    float nearest = min(distanceToLine.x, distanceToLine.y);
    return 1.0 - saturate(nearest - 0.5 * lineWidthPixels + 0.5);
}

[shader("fragment")]
float4 fragmentMain(VertexOut input) : SV_Target
{
    float3 color = colorImage.Sample(input.uv).rgb;
    bool drawGrid = block.param1GridDepthScale.y > 0.5;
    if (!drawGrid || depthImage.Sample(input.uv).r < 1.0)
    {
        return float4(color, 1.0);
    }
    // Normalised device coordinates with y up, as the camera frame expects.
    float2 ndc = float2(input.uv.x * 2.0 - 1.0, 1.0 - input.uv.y * 2.0);
    float3 position = block.positionNear.xyz;
    float3 forward = block.forwardFar.xyz;
    float3 offset = ndc.x * block.rightOrtho.xyz + ndc.y * block.upParam0.xyz;
    bool orthographic = block.rightOrtho.w > 0.5;
    float3 origin = orthographic ? position + offset : position;
    float3 direction = orthographic ? forward : forward + offset;
    if (abs(direction.y) < 1e-6)
    {
        return float4(color, 1.0);
    }
    float t = -origin.y / direction.y;
    if (t <= 0.0)
    {
        return float4(color, 1.0);
    }
    float3 ground = origin + t * direction;
    float lineWidth = max(block.param1GridDepthScale.w, 1.0);
    float coverage = gridLines(ground.xz, lineWidth);
    // Fade with distance so the far grid does not shimmer.
    float fade = saturate(1.0 - t * length(direction) / max(block.forwardFar.w * 0.1, 1e-3));
    float3 gridColor = float3(0.45, 0.47, 0.52);
    return float4(lerp(color, gridColor, coverage * fade * 0.6), 1.0);
}
