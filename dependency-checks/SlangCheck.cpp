// Slang through its library API: compile a compute entry point to SPIR-V and
// read one parameter name back through reflection.
#include "SlangComRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using tavik::checks::BlobText;
using tavik::checks::ComRef;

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
    ComRef<slang::IGlobalSession> global;
    ASSERT_EQ(slang::createGlobalSession(global.writeRef()), SLANG_OK);

    slang::TargetDesc target{};
    target.format = SLANG_SPIRV;
    target.profile = global->findProfile("spirv_1_5");
    slang::SessionDesc sessionDesc{};
    sessionDesc.targets = &target;
    sessionDesc.targetCount = 1;
    ComRef<slang::ISession> session;
    ASSERT_EQ(global->createSession(sessionDesc, session.writeRef()), SLANG_OK);

    ComRef<slang::IBlob> diagnostics;
    slang::IModule* module = session->loadModuleFromSourceString("check", "check.slang", kSource, diagnostics.writeRef());
    ASSERT_NE(module, nullptr) << BlobText(diagnostics.get());
    ComRef<slang::IEntryPoint> entry;
    ASSERT_EQ(module->findEntryPointByName("computeMain", entry.writeRef()), SLANG_OK);

    slang::IComponentType* parts[] = {module, entry.get()};
    ComRef<slang::IComponentType> composite;
    ComRef<slang::IBlob> composeDiagnostics;
    ASSERT_EQ(session->createCompositeComponentType(parts, 2, composite.writeRef(), composeDiagnostics.writeRef()), SLANG_OK);
    ComRef<slang::IComponentType> linked;
    ComRef<slang::IBlob> linkDiagnostics;
    ASSERT_EQ(composite->link(linked.writeRef(), linkDiagnostics.writeRef()), SLANG_OK) << BlobText(linkDiagnostics.get());

    ComRef<slang::IBlob> code;
    ComRef<slang::IBlob> codeDiagnostics;
    ASSERT_EQ(linked->getEntryPointCode(0, 0, code.writeRef(), codeDiagnostics.writeRef()), SLANG_OK)
        << BlobText(codeDiagnostics.get());
    ASSERT_GE(code->getBufferSize(), 20u);
    uint32_t magic = 0;
    std::memcpy(&magic, code->getBufferPointer(), sizeof(magic));
    EXPECT_EQ(magic, 0x07230203u);

    slang::ProgramLayout* layout = linked->getLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_GE(layout->getParameterCount(), 1u);
    EXPECT_STREQ(layout->getParameterByIndex(0)->getName(), "outputValues");
}
