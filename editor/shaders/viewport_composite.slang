// The viewport's rendered image, drawn over the whole viewport with one
// triangle, with a ground grid (the y = 0 plane) where nothing was rendered
// and the transform gizmo on top: arrows (move), rings (rotate) or handles
// ending in squares (scale), measured in screen pixels as the viewport's
// hit test measures them (shafts 1.5 px, heads and squares 5 px, times the
// content scale).

struct CompositeBlock
{
    float4 positionNear;     // camera position; near distance
    float4 forwardFar;       // unit view direction; far distance
    float4 rightOrtho;       // x axis / projection x scale; 1 if orthographic
    float4 upParam0;         // y axis / projection y scale; first further parameter
    float4 param1GridDepthScale; // second parameter; grid on; depth bound; content scale
    float4 gizmoCenterSize;
    float4 gizmoToolAxis;        // gizmo tool; axis; 1 if the images' rows run from the bottom up; unused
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

// Camera-relative point to normalised device coordinates (y up); w < 0 when
// the point is behind the camera.
float3 projectRelative(float3 q)
{
    float3 right = block.rightOrtho.xyz;
    float3 up = block.upParam0.xyz;
    bool orthographic = block.rightOrtho.w > 0.5;
    float depth = dot(q, block.forwardFar.xyz);
    float x = dot(q, right) / max(dot(right, right), 1e-20);
    float y = dot(q, up) / max(dot(up, up), 1e-20);
    if (orthographic)
        return float3(x, y, 1.0);
    return float3(x / max(depth, 1e-6), y / max(depth, 1e-6), depth > 1e-6 ? 1.0 : -1.0);
}

float2 toPixels(float2 ndc, float2 size)
{
    return float2((ndc.x * 0.5 + 0.5) * size.x, (0.5 - ndc.y * 0.5) * size.y);
}

// Distance of p to the segment a..b in pixels; `along` is the position on it.
float segmentDistance(float2 p, float2 a, float2 b, out float along)
{
    float2 ab = b - a;
    along = saturate(dot(p - a, ab) / max(dot(ab, ab), 1e-6));
    return length(p - (a + along * ab));
}

float3 axisColor(int axis, int highlighted)
{
    if (axis == highlighted)
        return float3(1.0, 0.85, 0.2);
    return axis == 0 ? float3(0.9, 0.25, 0.25) : axis == 1 ? float3(0.35, 0.85, 0.3) : float3(0.3, 0.5, 0.95);
}

// Coverage and colour of the gizmo at a pixel; coverage 0 where it is not.
float4 gizmo(float2 pixel, float2 size, float2 ndc)
{
    int tool = int(block.gizmoToolAxis.x + 0.5);
    float radius = block.gizmoCenterSize.w;
    if (tool < 1 || tool > 3 || radius <= 0.0)
        return float4(0.0);
    int highlighted = int(floor(block.gizmoToolAxis.y + 0.5));
    float k = max(block.param1GridDepthScale.w, 1.0);
    float3 center = block.gizmoCenterSize.xyz;
    float3 c = projectRelative(center);
    if (c.z < 0.0)
        return float4(0.0);
    float2 c0 = toPixels(c.xy, size);
    float best = 1e9;
    float3 color = float3(0.0);
    for (int axis = 0; axis < 3; ++axis)
    {
        float3 a = float3(axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0);
        float distance = 1e9;
        if (tool == 2)
        {
            // The ring: where the pixel's ray meets the ring's plane, pulled
            // onto the circle and projected back.
            float3 position = float3(0.0);
            float3 offset = ndc.x * block.rightOrtho.xyz + ndc.y * block.upParam0.xyz;
            bool orthographic = block.rightOrtho.w > 0.5;
            float3 origin = orthographic ? offset : float3(0.0);
            float3 direction = orthographic ? block.forwardFar.xyz : block.forwardFar.xyz + offset;
            float denominator = dot(direction, a);
            float3 w;
            if (abs(denominator) > 1e-4 * length(direction))
            {
                float t = dot(center - origin, a) / denominator;
                w = origin + max(t, 0.0) * direction - center;
            }
            else
            {
                w = origin + dot(center - origin, direction) / dot(direction, direction) * direction - center;
            }
            w -= a * dot(w, a);
            float lw = length(w);
            float3 u = lw > 1e-6 * radius ? w / lw : (axis == 0 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0));
            float3 ring = projectRelative(center + u * radius);
            if (ring.z > 0.0)
                distance = length(pixel - toPixels(ring.xy, size)) - 1.5 * k;
        }
        else
        {
            float3 e = projectRelative(center + a * radius);
            if (e.z < 0.0)
                continue;
            float2 e0 = toPixels(e.xy, size);
            float along;
            distance = segmentDistance(pixel, c0, e0, along) - 1.5 * k;
            if (tool == 1 && along > 1.0 - 0.18)
            {
                float head = 5.0 * k * (1.0 - (along - (1.0 - 0.18)) / 0.18);
                distance = min(distance, segmentDistance(pixel, c0, e0, along) - head);
            }
            if (tool == 3)
            {
                float2 d = abs(pixel - e0);
                distance = min(distance, max(d.x, d.y) - 5.0 * k);
            }
        }
        if (distance < best)
        {
            best = distance;
            color = axisColor(axis, highlighted);
        }
    }
    float coverage = saturate(0.5 - best);
    return float4(color, coverage);
}

// The rendered colour, with the ground grid where nothing was rendered.
float3 withGrid(float2 uv, float2 ndc)
{
    float2 imageUv = block.gizmoToolAxis.z > 0.5 ? float2(uv.x, 1.0 - uv.y) : uv;
    float3 color = colorImage.Sample(imageUv).rgb;
    bool drawGrid = block.param1GridDepthScale.y > 0.5;
    if (!drawGrid || depthImage.Sample(imageUv).r < 1.0)
    {
        return color;
    }
    float3 position = block.positionNear.xyz;
    float3 forward = block.forwardFar.xyz;
    float3 offset = ndc.x * block.rightOrtho.xyz + ndc.y * block.upParam0.xyz;
    bool orthographic = block.rightOrtho.w > 0.5;
    float3 origin = orthographic ? position + offset : position;
    float3 direction = orthographic ? forward : forward + offset;
    if (abs(direction.y) < 1e-6)
    {
        return color;
    }
    float t = -origin.y / direction.y;
    if (t <= 0.0)
    {
        return color;
    }
    float3 ground = origin + t * direction;
    float lineWidth = max(block.param1GridDepthScale.w, 1.0);
    float coverage = gridLines(ground.xz, lineWidth);
    // Fade with distance so the far grid does not shimmer.
    float fade = saturate(1.0 - t * length(direction) / max(block.forwardFar.w * 0.1, 1e-3));
    float3 gridColor = float3(0.45, 0.47, 0.52);
    return lerp(color, gridColor, coverage * fade * 0.6);
}

[shader("fragment")]
float4 fragmentMain(VertexOut input) : SV_Target
{
    // Pixels per unit of uv, taken before any branch so the derivatives exist.
    float2 size = 1.0 / max(abs(float2(ddx(input.uv.x), ddy(input.uv.y))), 1e-7);
    float2 pixel = input.uv * size;
    float2 ndc = float2(input.uv.x * 2.0 - 1.0, 1.0 - input.uv.y * 2.0);
    float3 color = withGrid(input.uv, ndc);
    float4 overlay = gizmo(pixel, size, ndc);
    return float4(lerp(color, overlay.rgb, overlay.a), 1.0);
}
