// The save-path rules: the completed name, the files a stage uses, and the
// write that never leaves a half-written file.
#include "app/commands/SavePathRules.h"
#include "app/commands/tests/CommandsTestSupport.h"

#include "testsupport/FileSizeLimit.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using tavik::testing::ReadFile;
using tavik::testing::WriteFile;

// The prim is needed as well as the header: StageUses references /Geo in a copy of this layer.
const char kLayer[] = "#usda 1.0\ndef Xform \"Geo\" {}\n";

// Lists a folder by name, sorted because directory_iterator gives no fixed order. Tests compare
// the whole list, so a leftover temporary shows up whatever it is called.
std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SavePathRules, NameWithoutExtensionGetsUsda)
{
    // Only a name without an extension is completed. The dot in the folder of "/a.b/scene" does
    // not count, nor does the leading dot of ".hidden", while the bare trailing dot of "scene."
    // does. "scene.txt" passes unchanged, since completing a name does not judge its type.
    const std::pair<const char*, const char*> cases[] = {
        {"scene", "scene.usda"},          {"/a.b/scene", "/a.b/scene.usda"}, {"scene.txt", "scene.txt"},
        {"scene.", "scene."},             {".hidden", ".hidden.usda"},       {"s.usdc", "s.usdc"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(CompleteSavePath(path), expected) << path;
    }
}

// A stage that uses two files in different ways, sub.usda as a sublayer and ref.usda through a
// reference on /World. other.usda exists beside them but is not used.
class StageUses : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(_dir / "sub.usda", kLayer);
        WriteFile(_dir / "ref.usda", kLayer);
        WriteFile(_dir / "other.usda", kLayer);
        fs::create_directory(_dir / "nested");
        fs::create_symlink(_dir / "ref.usda", _dir / "link.usda");
        _stage = usd::Stage::CreateInMemory();
        _stage.GetRootLayer()->InsertSubLayerPath((_dir / "sub.usda").string());
        usd::Prim prim = usd::geom::Xform::Define(_stage, pxr::SdfPath("/World")).GetPrim();
        prim.GetReferences().AddReference((_dir / "ref.usda").string(), pxr::SdfPath("/Geo"));
    }
    tavik::testing::TempDirectory _dir;
    usd::Stage _stage;
};

TEST_F(StageUses, SublayersAndReferencesByAnyPathToTheSameFile)
{
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is put back after the loop. From
    // "nested", "../ref.usda" leads to the referenced file. The loop uses EXPECT, so a failed case
    // still reaches the restore.
    fs::current_path(_dir.Path() / "nested");
    const std::pair<std::string, bool> cases[] = {
        {(_dir / "sub.usda").string(), true},
        {(_dir / "ref.usda").string(), true},
        {"../ref.usda", true},                            // relative
        {(_dir / "nested/../sub.usda").string(), true},   // dot-dot
        {(_dir / "link.usda").string(), true},            // a link to a used file
        {(_dir / "other.usda").string(), false},
        {(_dir / "new.usda").string(), false},            // not there yet
    };
    for (const auto& [path, used] : cases) {
        EXPECT_EQ(StageUsesFile(_stage, path), used) << path;
    }
    fs::current_path(cwd);
    EXPECT_FALSE(StageUsesFile(usd::Stage(), (_dir / "sub.usda").string())) << "no stage";
}

// /Written is the mark the tests look for in the file to tell new content from old.
class ExportReplacing : public ::testing::Test {
protected:
    ExportReplacing() : _stage(usd::Stage::CreateInMemory())
    {
        usd::geom::Xform::Define(_stage, pxr::SdfPath("/Written"));
    }
    tavik::testing::TempDirectory _dir;
    usd::Stage _stage;
};

TEST_F(ExportReplacing, ReplacesTheFileAndLeavesNoTemporary)
{
    const fs::path target = _dir / "scene.usda";
    WriteFile(target, "old");
    // Mode 0640 differs from the 0644 that a usual umask of 022 gives a new file, so finding it
    // again shows that the old file's permissions were carried over to the replacement.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string reason;
    ASSERT_TRUE(ExportLayerReplacing(_stage.GetRootLayer(), target.string(), &reason)) << reason;
    EXPECT_NE(ReadFile(target).find("def Xform \"Written\""), std::string::npos);
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FolderNames(_dir.Path()), std::vector<std::string>{"scene.usda"});

    // A link keeps leading to the file it led to.
    fs::create_symlink(target, _dir / "link.usda");
    // Gives the second write something the first lacked. Reading it back through the target's own
    // path proves that the write went through the link.
    usd::geom::Xform::Define(_stage, pxr::SdfPath("/Again"));
    ASSERT_TRUE(ExportLayerReplacing(_stage.GetRootLayer(), (_dir / "link.usda").string(), &reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(_dir / "link.usda"));
    EXPECT_NE(ReadFile(target).find("\"Again\""), std::string::npos);
}

TEST_F(ExportReplacing, CrateTargetIsWrittenAsCrate)
{
    const fs::path target = _dir / "scene.usdc";
    ASSERT_TRUE(ExportLayerReplacing(_stage.GetRootLayer(), target.string()));
    // Crate files begin with these eight bytes, whereas a text layer begins with "#usda". The
    // target's extension chose the format.
    EXPECT_EQ(ReadFile(target).substr(0, 8), "PXR-USDC");
    EXPECT_EQ(FolderNames(_dir.Path()), std::vector<std::string>{"scene.usdc"});
}

TEST_F(ExportReplacing, FailedWriteKeepsTheOldFileWhole)
{
    const fs::path target = _dir / "scene.usda";
    WriteFile(target, "the old content");
    // Grow the layer past what the file may hold, as on a full disk.
    for (int i = 0; i < 200; ++i) {
        // Each child adds at least a line such as def Xform "Child0", 18 characters, so 200 of
        // them come to over 3600 bytes, well past the limit of 512.
        usd::geom::Xform::Define(_stage, pxr::SdfPath("/Written/Child" + std::to_string(i)));
    }
    std::string reason;
    {
        // The limit lasts for this block only, so the checks below run without it.
        tavik::testing::FileSizeLimit limit(512);
        EXPECT_FALSE(ExportLayerReplacing(_stage.GetRootLayer(), target.string(), &reason));
    }
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(ReadFile(target), "the old content");
    EXPECT_EQ(FolderNames(_dir.Path()), std::vector<std::string>{"scene.usda"});
}

TEST_F(ExportReplacing, UnwritableFolderFailsWithAReason)
{
    WriteFile(_dir / "file", "");
    // The first target has a regular file where its folder should be. The second lies in /proc,
    // where not even root can create a file, so the case also holds for a privileged test run.
    for (const fs::path& target : {_dir / "file" / "scene.usda", fs::path("/proc/scene.usda")}) {
        std::string reason;
        EXPECT_FALSE(ExportLayerReplacing(_stage.GetRootLayer(), target.string(), &reason)) << target;
        EXPECT_FALSE(reason.empty()) << target;
    }
    // The replaced thing is a folder: the rename fails and the folder stays.
    fs::create_directory(_dir / "folder.usda");
    // The reason argument is left out here, as callers may do.
    EXPECT_FALSE(ExportLayerReplacing(_stage.GetRootLayer(), (_dir / "folder.usda").string()));
    EXPECT_TRUE(fs::is_directory(_dir / "folder.usda"));
    // Comparing the full listing also shows that the failed rename left no temporary behind.
    EXPECT_EQ(FolderNames(_dir.Path()), (std::vector<std::string>{"file", "folder.usda"}));
}

} // namespace
} // namespace tavik::app
