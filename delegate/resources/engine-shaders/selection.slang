// Selection outline in two full-screen draws: markMain keeps the pixels
// whose (prim id, instance id) is selected and so sets their stencil bit;
// outlineMain runs where the bit is clear and colours the pixels that touch
// a marked one, in the highlight colour (blended by its alpha).

[[vk::binding(0, 0)]] Texture2D<int> primIds;
[[vk::binding(1, 0)]] Texture2D<int> instanceIds;
[[vk::binding(2, 0)]] StructuredBuffer<int2> selected; // (instance id, prim id)

struct SelectionPush
{
    float4 color;
    uint selectedCount;
};
[[vk::push_constant]] ConstantBuffer<SelectionPush> push;

struct FullscreenInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float2 uv : TEXCOORD0;
};

[shader("fragment")]
void markMain(FullscreenInput input)
{
    int2 pixel = int2(input.position.xy);
    int prim = primIds.Load(int3(pixel, 0));
    int instance = instanceIds.Load(int3(pixel, 0));
    for (uint i = 0; i < push.selectedCount; ++i) {
        int2 id = selected[i];
        if (id.x == instance && id.y == prim)
            return;
    }
    discard;
}

[[vk::binding(3, 0)]] Texture2D<uint> stencil;

[shader("fragment")]
float4 outlineMain(FullscreenInput input) : SV_Target0
{
    int2 pixel = int2(input.position.xy);
    uint2 size;
    stencil.GetDimensions(size.x, size.y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int2 p = clamp(pixel + int2(dx, dy), int2(0), int2(size) - 1);
            if ((stencil.Load(int3(p, 0)) & 1u) != 0u)
                return push.color;
        }
    }
    discard;
    return float4(0.0);
}
