// Full-screen triangle for material render tests: hands the G-buffer entry
// points what gbuffer.slang's vertex stage hands them (FragmentInput of
// gbuffer_material.slang), facing +z, with texture coordinates spanning the
// screen, material record 0 and draw source 0.

struct VertexOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(4)]] float2 texcoord : TEXCOORD0;
    [[vk::location(5)]] nointerpolation uint materialOffset : MATERIAL;
    [[vk::location(6)]] nointerpolation uint source : SOURCE;
    [[vk::location(7)]] nointerpolation uint surfaceFlags : FLAGS;
    [[vk::location(8)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(9)]] float4 color : COLOR0;
};

[shader("vertex")]
VertexOutput vertexMain(uint vertexId : SV_VertexID)
{
    float2 uv = float2((vertexId << 1) & 2, vertexId & 2);
    VertexOutput o;
    o.position = float4(uv * 2.0 - 1.0, 0.5, 1.0);
    o.worldPosition = float3(uv * 2.0 - 1.0, 0.0);
    o.normal = float3(0.0, 0.0, 1.0);
    o.texcoord = uv;
    o.texcoord1 = uv;
    o.color = float4(1.0);
    o.materialOffset = 0;
    o.source = 0;
    o.surfaceFlags = 0;
    return o;
}
