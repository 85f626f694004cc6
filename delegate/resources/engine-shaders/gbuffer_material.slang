// G-buffer entry points of a material. Included after the generated text
// (MakeGBufferMaterialSource), which defines tavikLoadParams,
// tavikSetVertexData and tavikEvaluate.
//
// The vertex stage hands over world-space attributes and three flat ids;
// FragmentInput's locations are the contract with it. MaterialX's type
// definitions in the generated text define the macro `material`: no name
// here may be that word.
//
// TODO(materials): the engine's G-buffer pass and its vertex stage are not
// built yet; the locations below and the prelude's bindings are what they
// must provide (the render tests of vynmaterial draw with exactly these).

struct FragmentInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(2)]] float4 tangent : TANGENT; // w: bitangent sign
    [[vk::location(3)]] float2 texcoord0 : TEXCOORD0;
    [[vk::location(4)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(5)]] float4 color0 : COLOR0;
    [[vk::location(6)]] nointerpolation uint materialIndex : MATERIAL;
    [[vk::location(7)]] nointerpolation uint primId : PRIMID;
    [[vk::location(8)]] nointerpolation uint instanceId : INSTANCEID;
};

// The shading inputs the lighting pass reads back.
struct GBufferSurface
{
    float3 baseColor;
    float metallic;
    float3 normal;
    float roughness;
    float3 emission;
    float specular;
    float transmission;
    float unlit;
};

struct FragmentOutput
{
    float4 albedoMetallic : SV_Target0;
    float4 normalRoughness : SV_Target1;
    float4 emissionSpecular : SV_Target2;
};

struct PickingOutput
{
    float4 albedoMetallic : SV_Target0;
    float4 normalRoughness : SV_Target1;
    float4 emissionSpecular : SV_Target2;
    uint2 ids : SV_Target3; // prim id, instance id
};

GBufferSurface defaultGBufferSurface()
{
    GBufferSurface g;
    g.baseColor = float3(0.18);
    g.metallic = 0.0;
    g.normal = float3(0.0, 0.0, 1.0);
    g.roughness = 0.5;
    g.emission = float3(0.0);
    g.specular = 1.0;
    g.transmission = 0.0;
    g.unlit = 0.0;
    return g;
}

FragmentOutput packGBuffer(GBufferSurface g)
{
    FragmentOutput o;
    o.albedoMetallic = float4(g.baseColor, g.metallic);
    o.normalRoughness = float4(g.normal * 0.5 + 0.5, g.roughness);
    // The lighting pass treats a negative specular as unlit.
    o.emissionSpecular = float4(g.emission, g.unlit > 0.5 ? -1.0 : g.specular);
    return o;
}

TavikVertexData tavikVertexFromFragment(FragmentInput input, bool frontFacing)
{
    TavikVertexData v;
    float3 n = normalize(input.normal);
    if (!frontFacing)
        n = -n;
    float3 t = input.tangent.xyz;
    t = dot(t, t) > 1e-12 ? normalize(t - n * dot(n, t)) : float3(0.0);
    v.fragCoord = input.position;
    v.position = input.worldPosition;
    v.normal = n;
    v.tangent = t;
    v.bitangent = cross(n, t) * (input.tangent.w < 0.0 ? -1.0 : 1.0);
    v.texcoord0 = input.texcoord0;
    v.texcoord1 = input.texcoord1;
    v.color0 = input.color0;
    v.viewPosition = frame.viewPosition.xyz;
    return v;
}

TavikSurface tavikShadeFragment(FragmentInput input, bool frontFacing)
{
    tavikShadingVertex = tavikVertexFromFragment(input, frontFacing);
    tavikFrontFacing = frontFacing;
    tavikLoadParams(tavikMaterialHeaders[input.materialIndex]);
    tavikSetVertexData(tavikShadingVertex);
    return tavikEvaluate();
}

[shader("fragment")]
PickingOutput fragmentWithPicking(FragmentInput input, bool frontFacing : SV_IsFrontFace)
{
    TavikSurface s = tavikShadeFragment(input, frontFacing);
    // Masked materials cut out; blended coverage is not kept in the G-buffer.
    if (s.opacity < 0.5)
        discard;
    GBufferSurface g = defaultGBufferSurface();
    g.baseColor = s.baseColor;
    g.metallic = s.metallic;
    g.normal = any(s.normal != float3(0.0)) ? s.normal : tavikShadingVertex.normal;
    g.roughness = s.roughness;
    g.emission = s.emission;
    g.specular = s.specular;
    g.transmission = s.transmission;
    g.unlit = s.unlit;
    FragmentOutput packed = packGBuffer(g);
    PickingOutput o;
    o.albedoMetallic = packed.albedoMetallic;
    o.normalRoughness = packed.normalRoughness;
    o.emissionSpecular = packed.emissionSpecular;
    o.ids = uint2(input.primId, input.instanceId);
    return o;
}

// Shadow-map pass of masked materials: depth only, cut-outs discarded.
[shader("fragment")]
void fragmentShadow(FragmentInput input, bool frontFacing : SV_IsFrontFace)
{
    TavikSurface s = tavikShadeFragment(input, frontFacing);
    if (s.opacity < 0.5)
        discard;
}
