// G-buffer and shadow-map entry points of a material, and the one G-buffer
// packing every surface shader writes. Included after a material's text
// (the generated text through MakeGBufferMaterialSource, or
// constant_material.slang), which defines tavikLoadParams,
// tavikSetVertexData and tavikEvaluate.
//
// FragmentInput is what gbuffer.slang's "vertexMain" writes and
// ShadowFragmentInput what shadowPass.slang's "vertexMasked" writes; the
// locations are the contract with them. MaterialX's type definitions in
// the generated text define the macro `material`: no name here may be that
// word.
//
// G-buffer targets, in attachment order (the lighting pass reads them):
//   0 rgb base colour, a metallic
//   1 xyz world normal, w perceptual roughness
//   2 rgb emission, a specular weight (1: F0 0.04)
//   3 r transmission, g coverage (blended over what lies behind; never 0
//     where drawn), negated for unlit surfaces
//   4 light layers (not written: the slot is unbound), 5 velocity in uv
//   units, 6 prim id, 7 instance id

struct FragmentInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(4)]] float2 texcoord : TEXCOORD0;
    [[vk::location(5)]] nointerpolation uint materialOffset : MATERIAL; // byte offset of the material record
    [[vk::location(6)]] nointerpolation uint source : SOURCE;           // draw source: transforms, picking ids
    [[vk::location(7)]] nointerpolation uint surfaceFlags : FLAGS; // kSurfaceFlag* below
    [[vk::location(8)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(9)]] float4 color : COLOR0;
};

// surfaceFlags bits.
static const uint kSurfaceFlagGeneratedNormals = 1; // normals made from the points
static const uint kSurfaceFlagWire = 2;             // an edge of the wire looks

struct ShadowFragmentInput
{
    float4 position : SV_Position;
    [[vk::location(0)]] float3 worldPosition : POSITION;
    [[vk::location(1)]] float3 normal : NORMAL;
    [[vk::location(4)]] float2 texcoord : TEXCOORD0;
    [[vk::location(5)]] nointerpolation uint materialOffset : MATERIAL;
    [[vk::location(6)]] nointerpolation uint source : SOURCE;
    [[vk::location(8)]] float2 texcoord1 : TEXCOORD1;
    [[vk::location(9)]] float4 color : COLOR0;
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
    float coverage;
};

// Locations spelled out: without them the compiler numbers the outputs in
// order and closes the gap left by the light layers.
struct GBufferOutput
{
    [[vk::location(0)]] float4 baseColorMetallic : SV_Target0;
    [[vk::location(1)]] float4 normalRoughness : SV_Target1;
    [[vk::location(2)]] float4 emissionSpecular : SV_Target2;
    [[vk::location(3)]] float4 material : SV_Target3; // transmission, coverage (negated: unlit)
    [[vk::location(5)]] float2 velocity : SV_Target5;
    [[vk::location(6)]] int primId : SV_Target6;
    [[vk::location(7)]] int instanceId : SV_Target7;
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
    g.coverage = 1.0;
    return g;
}

GBufferOutput packGBuffer(GBufferSurface g, FragmentInput input)
{
    GBufferOutput o;
    o.baseColorMetallic = float4(g.baseColor, g.metallic);
    o.normalRoughness = float4(g.normal, g.roughness);
    o.emissionSpecular = float4(g.emission, g.specular);
    o.material = float4(g.transmission, g.unlit > 0.5 ? -g.coverage : g.coverage, 0.0, 0.0);
    // The point's place now and under the previous view, both through the
    // jittered projection: the jitter cancels. Computed here rather than
    // interpolated, since per-triangle set-up of each interpolant is what
    // small triangles cost on a software rasteriser.
    const float4 world = float4(input.worldPosition, 1.0);
    const float4 currentClip = mul(mul(world, MVP.view), MVP.jitteredProjection);
    const float4 previousClip = mul(mul(world, MVP.previousView), MVP.jitteredProjection);
    const float2 current = currentClip.xy / currentClip.w;
    const float2 previous = previousClip.xy / previousClip.w;
    // In uv units: the flipped viewport maps clip y = +1 to uv y = 0.
    o.velocity = (current - previous) * float2(0.5, -0.5);
    const uint2 ids = pickingIds[input.source];
    o.instanceId = int(ids.x);
    o.primId = int(ids.y);
    return o;
}

// The camera position, written once per frame with the camera block.
float3 tavikCameraPosition()
{
    return MVP.eye.xyz;
}

// Tangent and bitangent from the screen derivatives of position and
// texture coordinates, since the vertex stage carries no tangent.
void tavikDerivativeFrame(float3 position, float3 n, float2 uv, out float3 t, out float3 b)
{
    const float3 dp1 = ddx(position);
    const float3 dp2 = ddy(position);
    const float2 duv1 = ddx(uv);
    const float2 duv2 = ddy(uv);
    const float3 dp2perp = cross(dp2, n);
    const float3 dp1perp = cross(n, dp1);
    float3 tangent = dp2perp * duv1.x + dp1perp * duv2.x;
    float3 bitangent = dp2perp * duv1.y + dp1perp * duv2.y;
    tangent -= n * dot(n, tangent);
    bitangent -= n * dot(n, bitangent);
    t = dot(tangent, tangent) > 1e-20 ? normalize(tangent) : float3(0.0);
    b = dot(bitangent, bitangent) > 1e-20 ? normalize(bitangent) : cross(n, t);
}

TavikVertexData tavikShadingPoint(float4 fragCoord, float3 position, float3 normal, float2 texcoord,
                                  float2 texcoord1, float4 color, bool frontFacing)
{
    TavikVertexData v;
    float3 n = dot(normal, normal) > 1e-20 ? normalize(normal) : float3(0.0, 0.0, 1.0);
    if (!frontFacing)
        n = -n;
    v.fragCoord = fragCoord;
    v.position = position;
    v.normal = n;
    tavikDerivativeFrame(position, n, texcoord, v.tangent, v.bitangent);
    v.texcoord0 = texcoord;
    v.texcoord1 = texcoord1;
    v.color0 = color;
    v.viewPosition = tavikCameraPosition();
    return v;
}

TavikSurface tavikShade(TavikVertexData v, bool frontFacing, uint materialOffset)
{
    tavikShadingVertex = v;
    tavikFrontFacing = frontFacing;
    tavikLoadParams(tavikMaterialHeader(materialOffset));
    tavikSetVertexData(v);
    return tavikEvaluate();
}

// The flat looks shade meshes without authored normals per face: the
// face's normal from the position derivatives, on the side of the
// interpolated one.
float3 tavikLookNormal(FragmentInput input)
{
    if (MVP.surfaceStyle.x < 0.5 || (input.surfaceFlags & kSurfaceFlagGeneratedNormals) == 0)
        return input.normal;
    float3 face = cross(ddx(input.worldPosition), ddy(input.worldPosition));
    if (dot(face, face) < 1e-30)
        return input.normal;
    return dot(face, input.normal) < 0.0 ? -face : face;
}

GBufferSurface tavikSurfaceLook(FragmentInput input, bool frontFacing)
{
    tavikClip(input.worldPosition);
    const TavikVertexData v =
        tavikShadingPoint(input.position, input.worldPosition, tavikLookNormal(input), input.texcoord,
                          input.texcoord1, input.color, frontFacing);
    const TavikSurface s = tavikShade(v, frontFacing, input.materialOffset);
    // The frame's threshold cuts out every surface; what it leaves of those
    // in the transmissive bins is composited over the opaque scene by its
    // coverage.
    if (s.opacity < MVP.surfaceStyle.z || s.opacity <= 0.0)
        discard;
    const bool blended =
        (bindlessBuffers[kMaterials].Load(input.materialOffset + kRecordFlags) & kFlagTransmissive) != 0;
    GBufferSurface g = defaultGBufferSurface();
    g.coverage = blended ? clamp(s.opacity, 1e-3, 1.0) : 1.0; // nonzero keeps the unlit sign
    g.baseColor = lerp(s.baseColor, MVP.overrideColor.rgb, MVP.overrideColor.a);
    g.metallic = s.metallic;
    g.normal = any(s.normal != float3(0.0)) ? s.normal : v.normal;
    g.roughness = s.roughness;
    g.emission = s.emission;
    g.specular = s.specular;
    g.transmission = s.transmission;
    g.unlit = MVP.surfaceStyle.y > 0.5 ? 1.0 : s.unlit;
    return g;
}

// Surfaces, points and wire edges alike, so every look shades with the
// material's own shader. Edges mix in a wireframe colour of some alpha and
// show it unlit.
[shader("fragment")]
GBufferOutput fragmentWithPicking(FragmentInput input, bool frontFacing : SV_IsFrontFace)
{
    GBufferSurface g = tavikSurfaceLook(input, frontFacing);
    const float4 wire = MVP.wireframeColor;
    if ((input.surfaceFlags & kSurfaceFlagWire) != 0 && wire.a > 0.0) {
        g.baseColor = lerp(g.baseColor, wire.rgb, wire.a);
        g.emission = float3(0.0);
        g.unlit = 1.0;
    }
    return packGBuffer(g, input);
}

// Shadow-map layers of masked materials: depth only, cut-outs and what the
// clip planes cut away discarded.
[shader("fragment")]
void fragmentShadow(ShadowFragmentInput input, bool frontFacing : SV_IsFrontFace)
{
    tavikClip(input.worldPosition);
    const TavikVertexData v = tavikShadingPoint(input.position, input.worldPosition, input.normal, input.texcoord,
                                                input.texcoord1, input.color, frontFacing);
    if (tavikShade(v, frontFacing, input.materialOffset).opacity < 0.5)
        discard;
}
