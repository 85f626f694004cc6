// The argument vectors of zenity and kdialog for each kind of dialog.
#include "app/dialogs/DialogRequest.h"

#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::ui::dialogs {
namespace {

using Arguments = std::vector<std::string>;

// Both constants hold the same three extensions in a different order, so the expected filters also
// pin that the builders keep the request's order.
const DialogRequest kOpenUsd{DialogKind::Open, "Open USD File", "USD Files", {"usd", "usda", "usdc"}, ""};
const DialogRequest kSaveUsd{DialogKind::Save, "Save USD File", "USD Files", {"usda", "usdc", "usd"}, ""};

// Compares whole vectors, so a missing, extra or reordered argument fails the case. The start
// paths under /no/such name no existing folder, so zenity gets them without a trailing slash.
TEST(DialogArguments, ZenityAndKdialogPerKind)
{
    const DialogRequest folder{DialogKind::Directory, "Import Hydra renderer plugin", "", {}, "/no/such/folder"};
    const DialogRequest python{DialogKind::Save, "it's mine", "Python Scripts", {"py"}, "/no/such/x.py"};
    struct Case {
        const char* name;
        DialogRequest request;
        Arguments zenity;
        Arguments kdialog;
    };
    const Case cases[] = {
        {"open usd", kOpenUsd,
         {"zenity", "--file-selection", "--title=Open USD File", "--file-filter=USD Files | *.usd *.usda *.usdc"},
         {"kdialog", "--getopenfilename", ".", "USD Files (*.usd *.usda *.usdc)", "--title", "Open USD File"}},
        {"save usd", kSaveUsd,
         {"zenity", "--file-selection", "--title=Save USD File", "--save", "--confirm-overwrite",
          "--file-filter=USD Files | *.usda *.usdc *.usd"},
         {"kdialog", "--getsavefilename", ".", "USD Files (*.usda *.usdc *.usd)", "--title", "Save USD File"}},
        {"folder", folder,
         {"zenity", "--file-selection", "--title=Import Hydra renderer plugin", "--directory",
          "--filename=/no/such/folder"},
         {"kdialog", "--getexistingdirectory", "/no/such/folder", "--title", "Import Hydra renderer plugin"}},
        // Quotes and spaces stand as they are: nothing parses them.
        {"quote", python,
         {"zenity", "--file-selection", "--title=it's mine", "--save", "--confirm-overwrite",
          "--filename=/no/such/x.py", "--file-filter=Python Scripts | *.py"},
         {"kdialog", "--getsavefilename", "/no/such/x.py", "Python Scripts (*.py)", "--title", "it's mine"}},
    };
    for (const Case& c : cases) {
        // Both builders get the same request; the case name tells which row failed.
        EXPECT_EQ(BuildZenityArguments(c.request), c.zenity) << c.name;
        EXPECT_EQ(BuildKdialogArguments(c.request), c.kdialog) << c.name;
    }
}

TEST(DialogArguments, ExistingFolderGetsTrailingSlashForZenityOnly)
{
    // A real folder is needed, because the zenity builder asks the file system before it adds the
    // slash.
    tavik::testing::TempDirectory dir;
    DialogRequest request{DialogKind::Open, "Open Python Script", "Python Scripts", {"py"}, dir.Path().string()};
    // Index 3 follows the program name, --file-selection and the title, since an open request adds
    // no flag of its own.
    EXPECT_EQ(BuildZenityArguments(request)[3], "--filename=" + dir.Path().string() + "/");
    EXPECT_EQ(BuildKdialogArguments(request)[2], dir.Path().string());
    // A path that already ends in a slash must not get a second one.
    request.startPath += "/";
    EXPECT_EQ(BuildZenityArguments(request)[3], "--filename=" + dir.Path().string() + "/");
}

TEST(DialogArguments, StartPathLikeAnOptionIsMadeAbsolute)
{
    // absolute() only puts the current folder in front, so no entry called -rf has to exist.
    const std::string absolute = (std::filesystem::current_path() / "-rf").string();
    EXPECT_EQ(SafeStartPath("-rf"), absolute);
    EXPECT_EQ(SafeStartPath("--help"), (std::filesystem::current_path() / "--help").string());
    // A dash further in cannot start an argument, so the path stays relative.
    EXPECT_EQ(SafeStartPath("notes/-x"), "notes/-x");
    EXPECT_EQ(SafeStartPath(""), "");
    const DialogRequest request{DialogKind::Directory, "Pick", "", {}, "-rf"};
    EXPECT_EQ(BuildKdialogArguments(request), (Arguments{"kdialog", "--getexistingdirectory", absolute, "--title", "Pick"}));
    // The start path is last here because a folder request gets no --file-filter.
    EXPECT_EQ(BuildZenityArguments(request).back(), "--filename=" + absolute);
}

} // namespace
} // namespace tavik::ui::dialogs
