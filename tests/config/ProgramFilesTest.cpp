// Where the languages and the settings are found: a build folder and `cmake --install`'s private
// folder keep both beside the program; a system installation reads its languages from
// share/vesk-plenmar and keeps the settings in the user's configuration folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "config/ProgramFiles.h"
#include "platform/ProgramPaths.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// A Lang folder beside the program decides first. Without one, a share/vesk-plenmar/Lang beside
// the program folder's parent marks an installation. An installation's settings go under an
// absolute XDG_CONFIG_HOME, else under the home's .config, else into the share folder itself.
TEST(ProgramFiles, TheLayoutOnDiskDecidesWhereLanguagesAndSettingsAre) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // made under the scratch folder
        const char* program;               // the program's folder
        const char* configHome;            // $XDG_CONFIG_HOME; "@" stands for the scratch folder
        const char* home;
        const char* languageHome;
        const char* settings;
        bool installed;
    } cases[] = {
        {"a build folder", {"build/bin/Lang"}, "build/bin", "/cfg", "/home/u", "build/bin", "build/bin/Settings.INI", false},
        {"cmake --install's private folder",
         {"usr/lib/vesk-plenmar/Lang", "usr/bin", "usr/share/vesk-plenmar/Lang"},
         "usr/lib/vesk-plenmar", "/cfg", "/home/u", "usr/lib/vesk-plenmar", "usr/lib/vesk-plenmar/Settings.INI", false},
        {"installed, XDG_CONFIG_HOME set", {"usr/bin", "usr/share/vesk-plenmar/Lang"}, "usr/bin", "/cfg", "/home/u",
         "usr/share/vesk-plenmar", "/cfg/vesk-plenmar/Settings.INI", true},
        {"installed, XDG_CONFIG_HOME unset", {"usr/bin", "usr/share/vesk-plenmar/Lang"}, "usr/bin", "", "/home/u",
         "usr/share/vesk-plenmar", "/home/u/.config/vesk-plenmar/Settings.INI", true},
        {"installed, a relative XDG_CONFIG_HOME is ignored", {"usr/bin", "usr/share/vesk-plenmar/Lang"}, "usr/bin",
         "cfg", "/home/u", "usr/share/vesk-plenmar", "/home/u/.config/vesk-plenmar/Settings.INI", true},
        {"installed, no home at all", {"usr/bin", "usr/share/vesk-plenmar/Lang"}, "usr/bin", "", "",
         "usr/share/vesk-plenmar", "usr/share/vesk-plenmar/Settings.INI", true},
        {"Lang beside the program wins over an installation", {"usr/bin/Lang", "usr/share/vesk-plenmar/Lang"},
         "usr/bin", "/cfg", "/home/u", "usr/bin", "usr/bin/Settings.INI", false},
        {"no languages anywhere: as before", {"opt/bin"}, "opt/bin", "/cfg", "/home/u", "opt/bin",
         "opt/bin/Settings.INI", false},
        {"a share folder without Lang is no installation", {"usr/bin", "usr/share/vesk-plenmar"}, "usr/bin", "/cfg",
         "/home/u", "usr/bin", "usr/bin/Settings.INI", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* folder : c.folders) fs::create_directories(dir.file(folder));
        // Expected paths that start with a slash stay as written, and the rest are placed in the
        // scratch folder, so /cfg and /home/u stay literal.
        auto inScratch = [&](const std::string& path) { return path.front() == '/' ? path : dir.file(path); };
        // The inputs are the program folder, the XDG_CONFIG_HOME value and the home value, with an
        // empty string standing for unset.
        const config::ProgramFiles files = config::programFilesFor({dir.file(c.program), c.configHome, c.home});
        EXPECT_EQ(files.languageHome, inScratch(c.languageHome));
        EXPECT_EQ(files.settingsFilePath, inScratch(c.settings));
        EXPECT_EQ(files.installed, c.installed);
    }
}

// Every missing level is made and the last one ends with mode 0700. The call succeeds on a folder
// that already exists. It fails when a regular file is in the way, whether as the target or as a
// parent.
TEST(ProgramFiles, TheSettingsFolderIsMadeForThisUserOnly) {
    TempDir dir;
    const std::string folder = dir.file("config/deeper/vesk-plenmar");
    ASSERT_TRUE(platform::createPrivateDirectories(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permissions are compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::createPrivateDirectories(folder)) << "an existing folder is fine";

    writeFileBytes(dir.file("file"), "x");
    EXPECT_FALSE(platform::createPrivateDirectories(dir.file("file")));
    EXPECT_FALSE(platform::createPrivateDirectories(dir.file("file/below")));
}

}  // namespace
}  // namespace vesk::test
