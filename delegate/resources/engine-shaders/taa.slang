// Temporal resolve: the current lit frame blended into the reprojected
// history, the history clipped to the current 3 x 3 neighbourhood in YCoCg
// so that disoccluded or changed pixels do not ghost. A static view
// (blendWeight 1 / (n + 1)) averages its jittered samples exactly.

struct TaaPush
{
    float4x4 reprojection; // current un-jittered clip -> previous clip
    float2 texelSize;
    float historyValid;
    float backgroundDepth;
    float blendWeight; // 0 when the accumulation key changed
    float zero0;
    float zero1;
    float zero2;
};

[[vk::binding(0, 0)]] Sampler2D sceneColor;
[[vk::binding(1, 0)]] Sampler2D velocity;
[[vk::binding(2, 0)]] Sampler2D depth;
[[vk::binding(3, 0)]] Sampler2D history;
[[vk::push_constant]] ConstantBuffer<TaaPush> push;

// The weight of the new frame while the view moves.
static const float kMovingBlend = 0.1;

float3 toYCoCg(float3 c)
{
    return float3(dot(c, float3(0.25, 0.5, 0.25)), dot(c, float3(0.5, 0.0, -0.5)), dot(c, float3(-0.25, 0.5, -0.25)));
}

float3 fromYCoCg(float3 c)
{
    return float3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

// Clips `value` towards the box centre so it lands inside [lo, hi].
float3 clipToBox(float3 value, float3 lo, float3 hi)
{
    float3 center = 0.5 * (hi + lo);
    float3 extent = 0.5 * (hi - lo) + 1e-5;
    float3 offset = value - center;
    float3 ratio = abs(offset / extent);
    float largest = max(ratio.x, max(ratio.y, ratio.z));
    return largest > 1.0 ? center + offset / largest : value;
}

struct FullscreenInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float2 uv : TEXCOORD0;
};

[shader("fragment")]
float4 fragmentMain(FullscreenInput input) : SV_Target0
{
    float2 uv = input.uv;
    float4 current = sceneColor.SampleLevel(uv, 0);
    if (push.historyValid < 0.5)
        return current;

    float3 lo = float3(1e30);
    float3 hi = float3(-1e30);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            float3 c = toYCoCg(sceneColor.SampleLevel(uv + float2(x, y) * push.texelSize, 0).rgb);
            lo = min(lo, c);
            hi = max(hi, c);
        }
    }

    float d = depth.SampleLevel(uv, 0).r;
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);
    // Column-major data in a row-major session: the matrix reads transposed.
    float4 previous = mul(clip, push.reprojection);
    float2 previousUv;
    if (abs(previous.w) > 1e-12) {
        previousUv = float2(previous.x / previous.w * 0.5 + 0.5, 0.5 - previous.y / previous.w * 0.5);
    } else {
        previousUv = uv - velocity.SampleLevel(uv, 0).xy;
    }
    if (any(previousUv < 0.0) || any(previousUv > 1.0))
        return current;

    float3 past = toYCoCg(history.SampleLevel(previousUv, 0).rgb);
    float weight = push.blendWeight > 0.0 ? push.blendWeight : kMovingBlend;
    // A converging static view keeps its full history; a moving one is
    // clipped to what this frame can see.
    if (push.blendWeight <= 0.0)
        past = clipToBox(past, lo, hi);
    float3 blended = lerp(past, toYCoCg(current.rgb), weight);
    return float4(fromYCoCg(blended), current.a);
}
