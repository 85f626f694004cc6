// Shared by the three panel quad shaders: six vertices, no vertex data, two
// triangles covering a rectangle given in pixels of the panel's viewport.
module PanelQuad;

// Corner of vertex `index` of the two triangles, 0..1, y down.
public float2 quadCorner(uint index)
{
    const float2 corners[6] = { float2(0, 0), float2(1, 0), float2(1, 1), float2(0, 0), float2(1, 1), float2(0, 1) };
    return corners[index % 6];
}

// Pixel position (y down, origin top-left of the viewport) to clip space.
public float4 pixelToClip(float2 pixel, float2 extent)
{
    return float4(pixel / extent * 2.0 - 1.0, 0.0, 1.0);
}
