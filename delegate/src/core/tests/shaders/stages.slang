struct VertexOut
{
    float4 position : SV_Position;
};

[shader("vertex")]
VertexOut vertexMain(uint vertexId : SV_VertexID)
{
    VertexOut result;
    result.position = float4(float(vertexId), 0.0, 0.0, 1.0);
    return result;
}

[shader("fragment")]
float4 fragmentMain() : SV_Target
{
    return float4(1.0, 0.0, 0.0, 1.0);
}
