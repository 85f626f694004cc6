// The registry of a program whose only source of panel types is named here:
// nothing is read when the source is named, the first uses (racing on eight
// threads) read it once, and a source named afterwards is never read.
#include "ui/panels/PanelRegistry.h"
#include "ui/panels/tests/PanelFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace tavik::ui {
namespace {

std::atomic<int> g_countedReads{0};
std::atomic<int> g_lateReads{0};

void CountedSource(PanelRegistry& registry)
{
    ++g_countedReads;
    RegisterPanelType(registry, pxr::TfToken("CountedPanel"),
                      [] { return std::make_unique<test::TypedPanel>(pxr::TfToken("CountedPanel")); });
}

void LateSource(PanelRegistry&) { ++g_lateReads; }

TEST(PanelRegistryFill, TheSourceIsReadOnceOnFirstUse)
{
    SetPanelTypeSource(&CountedSource);
    EXPECT_EQ(g_countedReads.load(), 0);

    std::array<std::size_t, 8> sizes{};
    std::vector<std::thread> threads;
    for (std::size_t& size : sizes)
        threads.emplace_back([&size] { size = GetPanelRegistry().size(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(g_countedReads.load(), 1);
    for (std::size_t size : sizes)
        EXPECT_EQ(size, 1u);

    SetPanelTypeSource(&LateSource);
    std::unique_ptr<Panel> panel = CreatePanel(pxr::TfToken("CountedPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetPanelType(), pxr::TfToken("CountedPanel"));
    EXPECT_EQ(g_countedReads.load(), 1);
    EXPECT_EQ(g_lateReads.load(), 0);
}

} // namespace
} // namespace tavik::ui
