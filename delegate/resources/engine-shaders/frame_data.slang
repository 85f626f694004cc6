// The engine frame data ("frame", 7,936 bytes) as the host writes it
// (ViewData.h), for the lighting, ambient-occlusion and shadow shaders.
// Matrices arrive column-major while the session lays matrices out row by
// row, so each stored matrix reads as its transpose: transform with
// mul(vector, matrix), never mul(matrix, vector).

struct FrameLightData
{
    float3 position;
    float kind; // 0 distant, 1 point, 3 spot
    float3 axis; // lights shine along -axis
    float shadowLayer;
    float3 radiance;
    float headlight; // 1: irradiance radiance x cone, whatever the distance
    float cosOuter;
    float cosInner;
    float omni;
    float planar; // 1: a one-sided planar emitter (disk, rect)
    float4 shadowParams; // light size, near, far, filter selector
    float4x4 shadowMatrices[6];
};

struct FrameData
{
    float4x4 view;
    float4 cameraPosition;
    float hasHostClearDepth;
    float shadowsActive;
    float clearDepth; // host convention, 1 = far
    float metersPerUnit;
    float3 ambient;
    float lightCount;
    FrameLightData lights[16];
    float4x4 inverseViewProjection;
    float4x4 worldToDome;
    float3 domeRadiance;
    float worldProbeLevels;
    float domeBackground;
    // Three scalars: a float3 here would move to the next 16-byte boundary.
    float pad2a;
    float pad2b;
    float pad2c;
    float4 irradiance[9];
    float taaFrame;
    float jitterX; // two scalars: a float2 here would move to an 8-byte boundary
    float jitterY;
    float directInComposite; // 1: no direct pass ran, the composite lights directly
    float4x4 viewProjection;
    float4 clearColor;
};

static const float kPi = 3.14159265358979;

float4 transformPoint(float4x4 m, float4 v)
{
    return mul(v, m);
}

// The engine's depth targets are reversed (1 near, 0 far) and cleared to
// this value where nothing was drawn.
float engineClearDepth(FrameData frame)
{
    return frame.hasHostClearDepth > 0.5 ? 1.0 - frame.clearDepth : frame.clearDepth;
}

// uv (0, 0) is the top-left texel; the flipped viewport puts clip y = +1 there.
// The depth targets were drawn with the jittered projection, so the jitter
// is taken off before unprojecting with the plain one. The inverse
// view-projection is camera-relative (rotation only, so it stays precise
// far from the origin).
float3 cameraRelativePositionFromDepth(FrameData frame, float2 uv, float depth)
{
    float4 clip = float4(uv.x * 2.0 - 1.0 - frame.jitterX, 1.0 - uv.y * 2.0 - frame.jitterY, depth, 1.0);
    float4 p = transformPoint(frame.inverseViewProjection, clip);
    return p.xyz / p.w;
}

// The same point in world space: the camera position added back.
float3 worldPositionFromDepth(FrameData frame, float2 uv, float depth)
{
    return cameraRelativePositionFromDepth(frame, uv, depth) + frame.cameraPosition.xyz;
}

float luminance(float3 c)
{
    return dot(max(c, float3(0.0)), float3(0.2126, 0.7152, 0.0722));
}
