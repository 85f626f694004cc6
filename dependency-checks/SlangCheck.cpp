// Slang through its library API: compile a compute entry point to SPIR-V and
// read one parameter name back through reflection.
#include "SlangCompile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tavik::checks::CompileToSpirv;
using tavik::checks::SpirvProgram;

constexpr const char* kSource = R"(
RWStructuredBuffer<float> outputValues;
[shader("compute")]
[numthreads(4, 1, 1)]
void computeMain(uint3 id : SV_DispatchThreadID)
{
    outputValues[id.x] = float(id.x) * 2.0;
}
)";

} // namespace

TEST(Slang, CompilesComputeEntryPointToSpirvWithReflection)
{
    const SpirvProgram program = CompileToSpirv("check", kSource, "computeMain");
    ASSERT_TRUE(program.error.empty()) << program.error;
    ASSERT_GE(program.code->getBufferSize(), 20u);
    EXPECT_EQ(tavik::checks::FirstWord(program.code.get()), tavik::checks::kSpirvMagic);

    slang::ProgramLayout* layout = program.linked->getLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_GE(layout->getParameterCount(), 1u);
    EXPECT_STREQ(layout->getParameterByIndex(0)->getName(), "outputValues");
}
