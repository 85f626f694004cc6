// Bounding boxes as dashed line lists over the scene colour: world-space
// edge vertices, depth-tested against the G-buffer depth without writing
// it. Dashes and gaps are `dash.z` pixels each, counted from each edge's
// first vertex.

struct BoxPush
{
    float4x4 viewProjection; // no jitter
    float4 color;
    float4 dash; // xy viewport size in pixels, z dash size (<= 0: solid)
};
[[vk::push_constant]] ConstantBuffer<BoxPush> push;

struct BoxVertex
{
    [[vk::location(0)]] float3 position : POSITION;
};

struct BoxOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] noperspective float2 pixel : PIXEL;
    [[vk::location(1)]] nointerpolation float2 start : START; // the edge's first vertex
};

[shader("vertex")]
BoxOutput vertexMain(BoxVertex input)
{
    BoxOutput o;
    // Column-major data read row by row: mul(v, m).
    o.position = mul(float4(input.position, 1.0), push.viewProjection);
    const float w = abs(o.position.w) > 1e-20 ? o.position.w : 1e-20;
    o.pixel = (o.position.xy / w * 0.5 + 0.5) * push.dash.xy;
    o.start = o.pixel;
    return o;
}

[shader("fragment")]
float4 fragmentMain(BoxOutput input) : SV_Target0
{
    const float dash = push.dash.z;
    if (dash > 0.0 && fmod(length(input.pixel - input.start), 2.0 * dash) >= dash)
        discard;
    return push.color;
}
