// The record store: generations, removals, stamping, change counters, the
// active camera and render settings, the fast paths and statistics.

#include "Session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

using namespace pxr;

namespace {

// Drives HdTavikSession directly: records go in through the Upsert calls and are observed through
// snapshots and the scene version. An upsert returns a generation, which the matching Remove call
// presents to prove that it still owns the record; zero skips that check. Accepted changes raise
// one shared version, and separate counters tell which kind of data changed. The later tests build
// on this store to cover the active camera and render settings, in-place mesh updates, statistics,
// and reads while other threads write.
SdfPath P(char const* text)
{
    return SdfPath(text);
}

// Snapshots hand out the chosen settings without naming their path, so the active flag is also how
// a test tells /S1 from /S2.
HdTavikRenderSettingsData Settings(bool active)
{
    HdTavikRenderSettingsData record;
    record.active = active;
    return record;
}

// A pose update is accepted only for a mesh that has a skin; an empty one is enough for that.
HdTavikMeshData SkinnedMesh()
{
    HdTavikMeshData mesh;
    mesh.skin = std::make_shared<HdTavikSkinData>();
    return mesh;
}

bool HasMesh(HdTavikSession const& session, char const* path)
{
    return session.GetSceneSnapshot().meshes.count(P(path)) == 1;
}

} // namespace

TEST(SessionRecords, GenerationsComeFromOneCounterAndEveryUpsertBumpsTheVersion)
{
    HdTavikSession session;
    SdfPath const path = P("/A");
    // One upsert of every kind, in kind order; each takes the next generation.
    std::vector<std::function<uint64_t()>> const upserts = {
        [&] { return session.UpsertMesh(path, {}); },
        [&] { return session.UpsertCurve(path, {}); },
        [&] { return session.UpsertCamera(path, {}); },
        [&] { return session.UpsertRenderSettings(path, {}); },
        [&] { return session.UpsertInstancer(path, {}); },
        [&] { return session.UpsertSubset(path, {}); },
        [&] { return session.UpsertMaterial(path, {}); },
        [&] { return session.UpsertLight(path, {}); },
    };
    for (size_t i = 0; i < upserts.size(); ++i) {
        // Generation and version run in step here because nothing but upserts has happened. An
        // accepted removal also raises the version, so neither number can stand in for the other.
        EXPECT_EQ(upserts[i](), i + 1) << "upsert " << i;
        EXPECT_EQ(session.GetSceneVersion(), i + 1) << "upsert " << i;
    }
    // An equal record still bumps the version and takes a new generation.
    EXPECT_EQ(session.UpsertLight(path, {}), 9u);
    EXPECT_EQ(session.GetSceneVersion(), 9u);
}

// In the stale row /M is upserted twice, giving generations 1 and 2. Removing with 1 leaves the
// record in place and the version at 2, a bump of 0. An outdated owner thus cannot delete the
// record that replaced its own.
TEST(SessionRecords, RemovalHonoursOnlyTheLatestGeneration)
{
    struct Case {
        char const* name;
        bool registerTwice;      // two upserts of /M, generations g1 and g2
        int removeWith;          // 1: g1, 2: g2, 0: zero, 99: a generation never handed out
        bool storedAfter;
        uint64_t versionBump;
    };
    Case const cases[] = {
        {"latest generation removes", true, 2, false, 1},
        {"stale generation is refused", true, 1, true, 0},
        {"zero removes whatever is stored", true, 0, false, 1},
        {"only generation removes", false, 1, false, 1},
        {"foreign generation is refused", false, 99, true, 0},
    };
    for (Case const& c : cases) {
        HdTavikSession session;
        uint64_t const g1 = session.UpsertMesh(P("/M"), {});
        uint64_t const g2 = c.registerTwice ? session.UpsertMesh(P("/M"), {}) : 0;
        uint64_t const generation = c.removeWith == 1 ? g1 : c.removeWith == 2 ? g2 : c.removeWith == 0 ? 0 : 99;
        // Read after the upserts, so that the difference measures the removal alone.
        uint64_t const before = session.GetSceneVersion();
        session.RemoveMesh(P("/M"), generation);
        EXPECT_EQ(HasMesh(session, "/M"), c.storedAfter) << c.name;
        EXPECT_EQ(session.GetSceneVersion() - before, c.versionBump) << c.name;
    }
}

TEST(SessionRecords, RemovalsWithoutARecordChangeNothing)
{
    HdTavikSession session;
    session.RemoveMesh(P("/Nothing"), 0);
    session.RemoveLight(P("/Nothing"), 5);
    EXPECT_EQ(session.GetSceneVersion(), 0u);

    // A generation that was removed once cannot remove a later record of
    // the same path made by a new prim object.
    uint64_t const old = session.UpsertMaterial(P("/Mat"), {});
    session.RemoveMaterial(P("/Mat"), old);
    // This upsert gets a generation other than the old one, which is why the next removal is
    // refused and one material remains.
    uint64_t const fresh = session.UpsertMaterial(P("/Mat"), {});
    session.RemoveMaterial(P("/Mat"), old);
    EXPECT_EQ(session.GetSceneSnapshot().materials.size(), 1u);
    session.RemoveMaterial(P("/Mat"), fresh);
    EXPECT_TRUE(session.GetSceneSnapshot().materials.empty());
}

TEST(SessionRecords, KindsAtOnePathKeepTheirOwnRegistrations)
{
    HdTavikSession session;
    uint64_t const mesh = session.UpsertMesh(P("/X"), {});
    uint64_t const light = session.UpsertLight(P("/X"), {});
    // The mesh holds generation 1 and the light 2. Generations are checked per kind as well as per
    // path, so 2 is refused here although it is current for the light.
    session.RemoveMesh(P("/X"), light); // the light's generation is not the mesh's
    HdTavikSceneSnapshot snapshot = session.GetSceneSnapshot();
    EXPECT_EQ(snapshot.meshes.size(), 1u);
    EXPECT_EQ(snapshot.lights.size(), 1u);
    session.RemoveMesh(P("/X"), mesh);
    snapshot = session.GetSceneSnapshot();
    EXPECT_TRUE(snapshot.meshes.empty());
    EXPECT_EQ(snapshot.lights.size(), 1u);
}

TEST(SessionRecords, UpsertsStampPathAndVersionOverCallerValues)
{
    HdTavikSession session;
    // The light goes first so that the mesh's own upsert produces version 2; a stamp that counted
    // only meshes would give 1.
    session.UpsertLight(P("/L"), {});
    HdTavikMeshData mesh;
    mesh.primPath = P("/Elsewhere");
    mesh.version = 77;
    session.UpsertMesh(P("/M"), mesh);
    HdTavikSubsetData subset;
    subset.version = 77;
    session.UpsertSubset(P("/M/S"), subset);
    session.UpsertMaterial(P("/Mat"), {});

    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    HdTavikMeshData const& stored = snapshot.meshes.at(P("/M"));
    EXPECT_EQ(stored.primPath, P("/M"));
    EXPECT_EQ(stored.version, 2u); // the version its own upsert produced
    EXPECT_EQ(snapshot.subsets.at(P("/M/S")).version, 3u);
    EXPECT_EQ(snapshot.materials.at(P("/Mat")).version, 4u);
    EXPECT_EQ(snapshot.version, 4u);
}

TEST(SessionRecords, ChangeCountersFollowTheirKinds)
{
    struct Case {
        char const* name;
        std::function<void(HdTavikSession&)> op;
        // Expected counters, in the column order of the rows below. Curves and cameras move none
        // of these four, although their upserts still raise the scene version.
        uint64_t light, geometry, material, subset;
    };
    Case const cases[] = {
        {"mesh", [](HdTavikSession& s) { s.UpsertMesh(P("/A"), {}); }, 0, 1, 0, 0},
        {"instancer", [](HdTavikSession& s) { s.UpsertInstancer(P("/A"), {}); }, 0, 1, 0, 0},
        {"light", [](HdTavikSession& s) { s.UpsertLight(P("/A"), {}); }, 1, 0, 0, 0},
        {"material", [](HdTavikSession& s) { s.UpsertMaterial(P("/A"), {}); }, 0, 0, 1, 0},
        {"subset", [](HdTavikSession& s) { s.UpsertSubset(P("/A"), {}); }, 0, 0, 0, 1},
        {"curve", [](HdTavikSession& s) { s.UpsertCurve(P("/A"), {}); }, 0, 0, 0, 0},
        {"camera", [](HdTavikSession& s) { s.UpsertCamera(P("/A"), {}); }, 0, 0, 0, 0},
        {"mesh removed", [](HdTavikSession& s) { s.RemoveMesh(P("/A"), s.UpsertMesh(P("/A"), {})); }, 0, 2, 0, 0},
        {"light removed", [](HdTavikSession& s) { s.RemoveLight(P("/A"), s.UpsertLight(P("/A"), {})); }, 2, 0, 0, 0},
    };
    for (Case const& c : cases) {
        HdTavikSession session;
        // In the removal rows the inner upsert is an argument, so it runs first and hands its
        // generation to the removal. Each of the two counts once, which gives 2.
        c.op(session);
        HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
        EXPECT_EQ(snapshot.lightChanges, c.light) << c.name;
        EXPECT_EQ(snapshot.geometryChanges, c.geometry) << c.name;
        EXPECT_EQ(snapshot.materialChanges, c.material) << c.name;
        EXPECT_EQ(snapshot.subsetChanges, c.subset) << c.name;
    }
}

TEST(SessionActiveCamera, FirstCameraThenFirstInPathOrder)
{
    HdTavikSession session;
    uint64_t const b = session.UpsertCamera(P("/B"), {});
    uint64_t const a = session.UpsertCamera(P("/A"), {});
    // /B stays active although /A sorts before it, since a new camera does not displace the active
    // one. The choice is made again only once the active camera is removed.
    EXPECT_EQ(session.GetSceneSnapshot().activeCamera, P("/B"));
    session.RemoveCamera(P("/B"), b);
    EXPECT_EQ(session.GetSceneSnapshot().activeCamera, P("/A"));
    session.RemoveCamera(P("/A"), a);
    EXPECT_TRUE(session.GetSceneSnapshot().activeCamera.IsEmpty());
    session.UpsertCamera(P("/C"), {});
    EXPECT_EQ(session.GetSceneSnapshot().activeCamera, P("/C"));
    // A refused removal keeps the active camera.
    session.RemoveCamera(P("/C"), 12345);
    EXPECT_EQ(session.GetSceneSnapshot().activeCamera, P("/C"));
}

TEST(SessionActiveRenderSettings, ActiveFlagThenPathOrderUnlessTheHostChooses)
{
    HdTavikSession session;
    EXPECT_EQ(session.GetSceneSnapshot().renderSettings, nullptr);
    session.UpsertRenderSettings(P("/S1"), Settings(false));
    uint64_t const s2 = session.UpsertRenderSettings(P("/S2"), Settings(true));

    auto active = [&] { return session.GetSceneSnapshot().renderSettings; };
    ASSERT_NE(active(), nullptr);
    EXPECT_TRUE(active()->active); // /S2

    session.UpsertRenderSettings(P("/S2"), Settings(false));
    ASSERT_NE(active(), nullptr);
    // Kept to recognise /S1 by pointer later. That works because /S1 is not upserted again and
    // snapshots share the stored record instead of copying it.
    std::shared_ptr<const HdTavikRenderSettingsData> const first = active();
    EXPECT_FALSE(first->active); // /S1, first in path order

    // The host's choice wins over the flags, and names nothing when empty.
    session.UpsertRenderSettings(P("/S2"), Settings(true));
    session.SetActiveRenderSettingsPath(P("/S1"));
    EXPECT_EQ(active(), first);
    session.SetActiveRenderSettingsPath(P("/Missing"));
    // A host path without a record gives no settings at all; it does not fall back to /S2 and its
    // active flag.
    EXPECT_EQ(active(), nullptr);

    // Back to the rules without a host choice: /S2 is active again.
    session.SetActiveRenderSettingsPath(std::nullopt);
    ASSERT_NE(active(), nullptr);
    EXPECT_TRUE(active()->active);

    // Removing the active record re-resolves: only /S1 is left.
    session.RemoveRenderSettings(P("/S2"), 0);
    EXPECT_EQ(active(), first);
    (void)s2;
}

// The version follows the host's choice, not the records, as none exists at /S or /T. Having no
// choice is the initial state, so the first call changes nothing. Setting /S, then /T, then no
// choice makes three changes, and the repeated /S adds none.
TEST(SessionActiveRenderSettings, OnlyAChangedHostPathBumpsTheVersion)
{
    HdTavikSession session;
    session.SetActiveRenderSettingsPath(std::nullopt);
    EXPECT_EQ(session.GetSceneVersion(), 0u);
    session.SetActiveRenderSettingsPath(P("/S"));
    session.SetActiveRenderSettingsPath(P("/S"));
    EXPECT_EQ(session.GetSceneVersion(), 1u);
    session.SetActiveRenderSettingsPath(P("/T"));
    session.SetActiveRenderSettingsPath(std::nullopt);
    EXPECT_EQ(session.GetSceneVersion(), 3u);
}

TEST(SessionFastPaths, TransformAndPoseUpdatesReplaceOneFieldOnly)
{
    HdTavikSession session;
    HdTavikMeshData mesh = SkinnedMesh();
    mesh.displayColor = glm::vec3(1, 0, 0);
    session.UpsertMesh(P("/M"), mesh);
    session.UpsertMesh(P("/Plain"), {});

    glm::mat4 moved(1.0f);
    moved[3] = glm::vec4(1, 2, 3, 1);
    EXPECT_TRUE(session.UpdateMeshTransform(P("/M"), moved));
    auto pose = std::make_shared<const HdTavikScenePose>();
    EXPECT_TRUE(session.UpdateMeshPose(P("/M"), pose));
    EXPECT_FALSE(session.UpdateMeshPose(P("/Plain"), pose)); // no skin
    EXPECT_FALSE(session.UpdateMeshTransform(P("/Absent"), moved));

    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    HdTavikMeshData const& stored = snapshot.meshes.at(P("/M"));
    EXPECT_EQ(stored.transform, moved);
    EXPECT_EQ(stored.pose, pose);
    EXPECT_EQ(stored.version, 1u); // kept from the upsert
    EXPECT_EQ(stored.displayColor, glm::vec3(1, 0, 0));
    // A fast path leaves the record's own version alone, so these counters are what tells a reader
    // that a transform or pose has moved without new geometry.
    EXPECT_EQ(snapshot.transformUpdates, 1u);
    EXPECT_EQ(snapshot.poseUpdates, 1u);
    EXPECT_EQ(snapshot.geometryChanges, 2u);
    EXPECT_EQ(snapshot.version, 4u); // two upserts, two accepted fast paths
}

// The instancer at /I does not mention /M, yet both updates are refused, because the rule asks
// only whether an instancer is stored. A refusal returns false and leaves the record and the
// version untouched, so the caller needs a full upsert to get its change in.
TEST(SessionFastPaths, RefusedWhileAnyInstancerIsStored)
{
    HdTavikSession session;
    session.UpsertMesh(P("/M"), SkinnedMesh());
    uint64_t const instancer = session.UpsertInstancer(P("/I"), {});
    uint64_t const version = session.GetSceneVersion();
    EXPECT_FALSE(session.UpdateMeshTransform(P("/M"), glm::mat4(2.0f)));
    EXPECT_FALSE(session.UpdateMeshPose(P("/M"), std::make_shared<const HdTavikScenePose>()));
    EXPECT_EQ(session.GetSceneVersion(), version);
    EXPECT_EQ(session.GetSceneSnapshot().meshes.at(P("/M")).transform, glm::mat4(1.0f));

    session.RemoveInstancer(P("/I"), instancer);
    EXPECT_TRUE(session.UpdateMeshTransform(P("/M"), glm::mat4(2.0f)));
}

TEST(SessionStats, WritesCountsAndVersionsOverExistingEntries)
{
    HdTavikSession session;
    session.UpdateRenderStats(nullptr);

    session.UpsertMesh(P("/M1"), {});
    session.UpsertMesh(P("/M2"), {});
    session.UpsertLight(P("/L"), {});
    session.UpsertCamera(P("/C"), {});
    session.UpsertSubset(P("/M1/S"), {});
    // Differs from the scene version, which is 5 after the five upserts, so the two statistics
    // cannot be confused. Marking a sync does not raise the scene version.
    session.MarkRendererSynced(3);

    VtDictionary stats;
    stats["tavikMeshes"] = VtValue(std::string("stale"));
    stats["engineKey"] = VtValue(1.5);
    session.UpdateRenderStats(&stats);
    // VtValue equality includes the held type, so the counts have to be int and the versions
    // int64_t; a plain int 5 would not match the scene version.
    EXPECT_EQ(stats["tavikMeshes"], VtValue(2));
    EXPECT_EQ(stats["tavikLights"], VtValue(1));
    EXPECT_EQ(stats["tavikCameras"], VtValue(1));
    EXPECT_EQ(stats["tavikMaterials"], VtValue(0));
    EXPECT_EQ(stats["tavikCurves"], VtValue(0));
    EXPECT_EQ(stats["tavikInstancers"], VtValue(0));
    EXPECT_EQ(stats["tavikSceneVersion"], VtValue(int64_t(5)));
    EXPECT_EQ(stats["tavikLastRendererSyncVersion"], VtValue(int64_t(3)));
    // Upserts made directly on the session do not count as prim syncs.
    EXPECT_EQ(stats["tavikPrimSyncs"], VtValue(int64_t(0)));
    EXPECT_EQ(stats["tavikPrimSyncMs"], VtValue(0.0));
    EXPECT_EQ(stats["engineKey"], VtValue(1.5));
    // Looked up with count() because operator[] would insert the missing key.
    EXPECT_EQ(stats.count("tavikSubsets"), 0u);
}

TEST(SessionTokens, RenderSettingsNamespace)
{
    EXPECT_EQ(HdTavikRenderSettingsTokens->tavik.GetString(), "tavik");
}

TEST(SessionConcurrency, SnapshotsNeverSeeHalfAnUpsert)
{
    // Only mesh upserts of distinct paths: in any consistent state the version,
    // the geometry counter, the mesh count and every stamped version agree.
    HdTavikSession session;
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 200;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The loop variable w is captured by value because it changes while the thread runs. The
        // session is shared by reference, so the threads must be joined before it goes out of
        // scope.
        writers.emplace_back([&session, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                session.UpsertMesh(SdfPath("/W" + std::to_string(w) + "/M" + std::to_string(i)), {});
            }
        });
    }
    // A failure is only noted in the loop and reported after the joins, since destroying a
    // std::thread that is still joinable terminates the process.
    bool consistent = true;
    for (int i = 0; i < 200 && consistent; ++i) {
        HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
        // After 37 upserts all three numbers are 37; a snapshot taken halfway through the next
        // could show 38 meshes at version 37.
        consistent = snapshot.version == snapshot.meshes.size() && snapshot.geometryChanges == snapshot.version;
        for (auto const& [path, mesh] : snapshot.meshes) {
            consistent = consistent && mesh.version >= 1 && mesh.version <= snapshot.version;
        }
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(consistent);
    // The total of 4 * 200 = 800 shows that no version step was lost between the writers.
    EXPECT_EQ(session.GetSceneVersion(), uint64_t(kWriters * kPerWriter));
}
