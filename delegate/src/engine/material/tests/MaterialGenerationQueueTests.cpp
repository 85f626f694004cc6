// The generation queue and its single-request function, with the real
// generator and the installed library.
#include "MaterialGenerationQueue.h"
#include "MaterialGenerator.h"
#include "MaterialTestSupport.h"

#include <vynengine/MaterialSystem.h>

#include <gtest/gtest.h>

#include <set>

namespace vynengine {
namespace {

namespace mx = MaterialX;
using material::MaterialSource;
using material::testing::InstalledLibrary;
using material::testing::ReadDocumentText;

// Builds the XML for one material and the surface shader it refers to. The shader's name is
// derived from the material's, so "Red" gives SR_Red and Red, and the texts of several differently
// named materials can be joined into one document without a name clash.
std::string Material(const std::string& name, const std::string& color)
{
    return "<standard_surface name=\"SR_" + name + "\" type=\"surfaceshader\">"
           "<input name=\"base_color\" type=\"color3\" value=\"" + color + "\" /></standard_surface>"
           "<surfacematerial name=\"" + name + "\" type=\"material\">"
           "<input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_" + name + "\" /></surfacematerial>";
}

// Wraps a document as a request. A null document is allowed and serves as a failing request; an
// empty element asks for the first material instead of a named one.
std::shared_ptr<const MaterialSource> Source(mx::DocumentPtr document, std::string element = {})
{
    auto source = std::make_shared<MaterialSource>();
    source->document = std::move(document);
    source->element = std::move(element);
    return source;
}

// Built on first use and then shared by every call, so a request that fails leaves its effects, if
// any, visible to the requests after it.
material::MaterialGenerator& Generator()
{
    static material::MaterialGenerator generator(InstalledLibrary(), material::PrimvarAliases());
    return generator;
}

TEST(GenerateMaterialInstance, PicksTheNamedOrFirstMaterialAndReportsMisses)
{
    // Blue comes first in the text, so a request without an element has to give the same
    // parameters as one for Blue.
    const mx::DocumentPtr two = ReadDocumentText(Material("Blue", "0, 0, 1") + Material("Red", "1, 0, 0"));
    const auto first = GenerateMaterialInstance(Generator(), Source(two));
    const auto blue = GenerateMaterialInstance(Generator(), Source(two, "Blue"));
    const auto red = GenerateMaterialInstance(Generator(), Source(two, "Red"));
    ASSERT_TRUE(first.instance) << first.error;
    ASSERT_TRUE(blue.instance && red.instance);
    EXPECT_EQ(first.error, "");
    EXPECT_GT(first.milliseconds, 0.0);
    // Colours are parameters, not text: compare the packed defaults.
    EXPECT_EQ(first.instance->parameters, blue.instance->parameters);
    EXPECT_NE(first.instance->parameters, red.instance->parameters);

    struct Case {
        std::shared_ptr<const MaterialSource> source;
        std::string error;
    };
    // The third document has a surface shader but no material around it, which counts as no
    // material here. The fourth has materials, but none with the requested name, so the error
    // names the element instead.
    const Case cases[] = {
        {nullptr, "no material in the document"},
        {Source(nullptr), "no material in the document"},
        {Source(ReadDocumentText("<standard_surface name=\"S\" type=\"surfaceshader\" />")),
         "no material in the document"},
        {Source(two, "Green"), "no element Green"},
    };
    for (const Case& c : cases) {
        const auto result = GenerateMaterialInstance(Generator(), c.source);
        EXPECT_FALSE(result.instance);
        EXPECT_EQ(result.error, c.error);
        // The request comes back with the result even on failure, including the null one, so a
        // caller can match an error to what it asked for.
        EXPECT_EQ(result.source, c.source);
        // Elapsed milliseconds: a wrapped or unset clock shows as negative, NaN or huge.
        EXPECT_TRUE(result.milliseconds >= 0.0 && result.milliseconds < 60000.0) << result.milliseconds;
    }
    // A generator error names the element, and the generator goes on working.
    const auto broken = GenerateMaterialInstance(
        Generator(), Source(ReadDocumentText("<surfacematerial name=\"Bad\" type=\"material\">"
                                             "<input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"Nope\" />"
                                             "</surfacematerial>")));
    EXPECT_FALSE(broken.instance);
    // A search with rfind limited to position 0 succeeds only if the message starts with the
    // prefix. The rest of the text is left open.
    EXPECT_EQ(broken.error.rfind("MaterialX material: ", 0), 0u) << broken.error;
    EXPECT_TRUE(GenerateMaterialInstance(Generator(), Source(two)).instance);
}

TEST(MaterialGenerationQueue, CountsAndWaitsUntilResultsAreTaken)
{
    MaterialGenerationQueue queue(InstalledLibrary(), material::PrimvarAliases(), 0); // one worker
    queue.WaitIdle(); // nothing to wait for
    EXPECT_EQ(queue.PendingCount(), 0u);
    const auto source = Source(ReadDocumentText(Material("Red", "1, 0, 0")));
    queue.Push(source);
    queue.Push(source); // not merged
    // This holds however far the worker has got, because a request counts while it is queued,
    // running or finished. Only TakeResults lowers the count.
    EXPECT_EQ(queue.PendingCount(), 2u);
    queue.WaitIdle();
    EXPECT_EQ(queue.PendingCount(), 2u) << "finished results still count until taken";
    const auto results = queue.TakeResults();
    EXPECT_EQ(queue.PendingCount(), 0u);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        // Both results carry the very pointer that was pushed, not a copy of the source.
        EXPECT_EQ(result.source, source);
        ASSERT_TRUE(result.instance) << result.error;
    }
    EXPECT_EQ(results[0].instance->shader->hash, results[1].instance->shader->hash);
    EXPECT_TRUE(queue.TakeResults().empty());
}

// Six requests go to three workers. Results may finish in any order, so requests and answers are
// compared as sets of source addresses.
TEST(MaterialGenerationQueue, SeveralWorkersAnswerEveryRequestOnce)
{
    MaterialGenerationQueue queue(InstalledLibrary(), material::PrimvarAliases(), 3);
    std::set<const MaterialSource*> pushed;
    for (int i = 0; i < 6; ++i) {
        // Request 4 has no document and must fail; the other five are valid. One failing request
        // must not keep the others from being answered.
        const auto source = i == 4 ? Source(nullptr)
                                   : Source(ReadDocumentText(Material("M" + std::to_string(i), "0.5, 0.5, 0.5")));
        // The raw address stays valid after the local pointer ends, since the queue and later its
        // result hold the source. No later source can therefore reuse the address.
        pushed.insert(source.get());
        queue.Push(source);
    }
    queue.WaitIdle();
    std::set<const MaterialSource*> answered;
    int failures = 0;
    for (const auto& result : queue.TakeResults()) {
        answered.insert(result.source.get());
        failures += result.instance ? 0 : 1;
    }
    EXPECT_EQ(answered, pushed);
    EXPECT_EQ(failures, 1);
}

TEST(MaterialGenerationQueue, DestroyingDropsQueuedRequests)
{
    const auto source = Source(ReadDocumentText(Material("Red", "1, 0, 0")));
    // Held by pointer so the test can destroy the queue while requests may still be waiting, and
    // then look at what remains.
    auto queue = std::make_unique<MaterialGenerationQueue>(InstalledLibrary(), material::PrimvarAliases(), 1);
    for (int i = 0; i < 50; ++i) {
        queue->Push(source);
    }
    queue.reset(); // drops what is queued, finishes what runs, joins
    // The local variable is the one owner left. The count is exact because the workers have been
    // joined and no other thread can still hold a copy.
    EXPECT_EQ(source.use_count(), 1) << "the destroyed queue holds no request";
}

} // namespace
} // namespace vynengine
