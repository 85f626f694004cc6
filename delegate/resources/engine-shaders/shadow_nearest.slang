// Nearest-to-light depth pyramid of the shadow-map array, for the PCSS
// blocker search. Depth is reversed (near = 1), so "nearest" is the largest
// value. Level 0 reduces the shadow maps, every later level the one before;
// each texel covers the whole source block that maps onto it, so odd sizes
// (3 -> 1) lose no texel.
struct NearestConstants
{
    uint level;
    uint size;
    uint zero0;
    uint zero1;
};

[[vk::push_constant]] ConstantBuffer<NearestConstants> constants;
Sampler2DArray<float> shadowDepth;
Sampler2DArray<float> pyramid;
RWTexture2DArray<float> output;

float sourceTexel(uint2 texel, uint layer, uint sourceLevel)
{
    if (constants.level == 0)
        return shadowDepth.Load(int4(int2(texel), int(layer), 0));
    return pyramid.Load(int4(int2(texel), int(layer), int(sourceLevel)));
}

[shader("compute")]
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    const uint size = constants.size;
    if (id.x >= size || id.y >= size)
        return;
    uint sourceSize;
    if (constants.level == 0) {
        uint width, height, layers, levels;
        shadowDepth.GetDimensions(0, width, height, layers, levels);
        sourceSize = width;
    } else {
        uint width, height, layers, levels;
        pyramid.GetDimensions(constants.level - 1, width, height, layers, levels);
        sourceSize = width;
    }
    const uint2 first = id.xy * sourceSize / size;
    const uint2 end = max(first + 1, min(((id.xy + 1) * sourceSize + size - 1) / size, uint2(sourceSize)));
    float nearest = 0.0;
    for (uint y = first.y; y < end.y; ++y)
        for (uint x = first.x; x < end.x; ++x)
            nearest = max(nearest, sourceTexel(uint2(x, y), id.z, constants.level - 1));
    output[id] = nearest;
}
