// Curves as line lists: world-space positions with a colour per vertex,
// depth-tested against the G-buffer depth without writing it.

struct LinesPush
{
    float4x4 mvp; // projection x view x curve transform, no jitter
    float4 eye;   // camera position, w = 1
};
[[vk::push_constant]] ConstantBuffer<LinesPush> push;

struct LineVertex
{
    [[vk::location(0)]] float3 position : POSITION;
    [[vk::location(1)]] float3 color : COLOR;
};

struct LineOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 color : COLOR;
};

[shader("vertex")]
LineOutput vertexMain(LineVertex input)
{
    LineOutput o;
    // Column-major data read row by row: mul(v, m).
    o.position = mul(float4(input.position, 1.0), push.mvp);
    o.color = input.color;
    return o;
}

[shader("fragment")]
float4 fragmentMain(LineOutput input) : SV_Target0
{
    return float4(input.color, 1.0);
}
