// Full-screen triangle for material render tests: hands the G-buffer entry
// points the attributes their FragmentInput reads, facing +z, with texture
// coordinates spanning the screen.

struct VertexOutput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(2)]] float4 tangent : TANGENT;
    [[vk::location(3)]] float2 texcoord0 : TEXCOORD0;
    [[vk::location(4)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(5)]] float4 color0 : COLOR0;
    [[vk::location(6)]] nointerpolation uint materialIndex : MATERIAL;
    [[vk::location(7)]] nointerpolation uint primId : PRIMID;
    [[vk::location(8)]] nointerpolation uint instanceId : INSTANCEID;
};

[shader("vertex")]
VertexOutput vertexMain(uint vertexId : SV_VertexID)
{
    float2 uv = float2((vertexId << 1) & 2, vertexId & 2);
    VertexOutput o;
    o.position = float4(uv * 2.0 - 1.0, 0.5, 1.0);
    o.worldPosition = float3(uv * 2.0 - 1.0, 0.0);
    o.normal = float3(0.0, 0.0, 1.0);
    o.tangent = float4(1.0, 0.0, 0.0, 1.0);
    o.texcoord0 = uv;
    o.texcoord1 = uv;
    o.color0 = float4(1.0);
    o.materialIndex = 0;
    o.primId = 7;
    o.instanceId = 9;
    return o;
}
