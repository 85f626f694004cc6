#pragma once
// The optional 16-byte vertex extras record: a second texture-coordinate
// set and an RGBA colour as half floats, stored after a batch's packed
// attributes (at the byte offset in the material record header) when the
// bound material reads either. Shared by the rasterised vertex stage and the
// shadow any-hit entry, which reach the same bytes through different views.

// Header words of a material record.
static const uint kRecordFlags = 36;
static const uint kRecordExtrasOffset = 48;
static const uint kFlagTransmissive = 4; // drawn over the opaque scene
static const uint kFlagVertexExtras = 8;

// A half float's bits to a float, with integer operations only: the
// devices need not support 16-bit types in shaders.
float halfToFloat(uint h)
{
    const uint exponent = (h >> 10) & 0x1F;
    const uint mantissa = h & 0x3FF;
    float value;
    if (exponent == 0)
        value = float(mantissa) * exp2(-24.0);
    else if (exponent == 31)
        value = asfloat(mantissa == 0 ? 0x7F800000u : 0x7FC00000u);
    else
        value = asfloat(((exponent + 112) << 23) | (mantissa << 13));
    return (h & 0x8000) != 0 ? -value : value;
}

struct VertexExtras
{
    float2 texcoord1;
    float4 color;
};

VertexExtras decodeVertexExtras(uint4 extra)
{
    VertexExtras e;
    e.texcoord1 = asfloat(extra.xy);
    e.color = float4(halfToFloat(extra.z & 0xFFFF), halfToFloat(extra.z >> 16), halfToFloat(extra.w & 0xFFFF),
                     halfToFloat(extra.w >> 16));
    return e;
}
