// Copies the scene colour (the lit image or the TAA history) into the
// caller's colour output, sRGB-encoded when the output format is linear
// but the host wants encoded values.

[[vk::binding(0, 0)]] Texture2D<float4> sceneColor;

struct DisplayPush
{
    uint encodeSrgb;
};
[[vk::push_constant]] ConstantBuffer<DisplayPush> push;

struct FullscreenInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float2 uv : TEXCOORD0;
};

float3 encodeSrgb(float3 linear)
{
    float3 c = saturate(linear);
    float3 low = c * 12.92;
    float3 high = 1.055 * pow(c, float3(1.0 / 2.4)) - 0.055;
    return select(c <= 0.0031308, low, high);
}

[shader("fragment")]
float4 fragmentMain(FullscreenInput input) : SV_Target0
{
    float4 color = sceneColor.Load(int3(int2(input.position.xy), 0));
    if (push.encodeSrgb != 0u)
        color.rgb = encodeSrgb(color.rgb);
    return color;
}
