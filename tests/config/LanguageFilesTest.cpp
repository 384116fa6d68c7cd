// The shipped language files: every key in every file, none empty, every language selectable, and
// the English file built into the program for when none can be found.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "config/Language.h"
#include "config/TextLookup.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// VESK_SOURCE_DIR comes from the build, so the test reads the language files from the source tree.
const std::string kShippedLang = std::string(VESK_SOURCE_DIR) + "/resources/Lang";

// Every key the program looks up in the product section.
const std::set<std::string> kProductKeys = {
    "IDS_DRIVE_IMAGE_PRO", "IDS_DRIVE_IMAGE_ALREADY", "IDS_RUNNING3", "IDS_HELP", "IDS_SUPPORT", "IDS_ABOUT",
    "IDS_FAQ", "IDS_INFORMATION", "IDS_APP_CLOSE", "IDS_BOLD_CLONE", "IDS_BOLD_IMAGE", "IDS_BOLD_RESTORE",
    "IDS_CLONE_DES", "IDS_IMAGE_DES", "IDS_RESTORE_DES", "IDS_ABOUT_WDX", "IDS_SETTINGS", "IDS_BUTTON_FAIL",
    "IDS_DRIVECOPY", "IDS_DRIVEIMAGE", "IDS_DRIVERESTORE", "IDS_PLEASEWAIT", "IDS_SLIST_FAIL", "IDS_DLIST_FAIL",
    "IDS_DRIVE", "IDS_MODEL", "IDS_SIZE", "IDS_SERIALNO", "IDS_TOTALSECTORS", "IDS_COPY", "IDS_SOURCE_DRIVE",
    "IDS_DEST_DRIVE", "IDS_BROWSE", "IDS_IMAGE_LOC", "IDS_START", "IDS_IMAGE_BROWSE_LOC", "IDS_AVAIL_SPACE",
    "IDS_FAT32", "IDS_NOTENOUGH_SPACE", "IDS_RESTORE_IMAGE_LOC", "IDS_RESTORE", "IDS_RESTORE_IMAGE_STATIC_LOC",
    "IDS_IMAGE_SIZE", "IDS_CAPTION", "IDS_PROCEED", "IDS_CANCEL", "IDS_SOURCE", "IDS_DEST", "IDS_CONFIRM1",
    "IDS_CONFIRM2", "IDS_CONFIRM3", "IDS_TYPE", "IDS_INFO", "IDS_PATH", "IDS_IMAGESIZE",
    "IDS_FREESPACE", "IDS_PAUSE", "IDS_RESUME", "IDS_FINISH", "IDS_PROCESS_INFO", "IDS_CLONING", "IDS_IMAGING",
    "IDS_RESTORING", "IDS_SIZE:", "IDS_AVAIL_SPACE:", "IDS_TOTALPROCESSED", "IDS_ELAPSEDTIME", "IDS_STARTED",
    "IDS_ABORT", "IDS_CANCEL_PROCESS", "IDS_CONFIRM", "IDS_FAIL_TO_READ", "IDS_FAIL_TO_WRITE", "IDS_COMPLETED",
    "IDS_CLONECOMPLETE", "IDS_IMAGECOMPLETE", "IDS_RESTORECOMPLETE", "IDS_OK", "IDS_RETRY", "IDS_SKIPRANGE",
    "IDS_LANGUAGE_0", "IDS_LANGUAGE_1", "IDS_LANGUAGE_2", "IDS_LANGUAGE_3", "IDS_LANGUAGE_4", "IDS_LANGUAGE_5",
    "IDS_LANGUAGE_ABR_0", "IDS_LANGUAGE_ABR_1", "IDS_LANGUAGE_ABR_2", "IDS_LANGUAGE_ABR_3", "IDS_LANGUAGE_ABR_4",
    "IDS_LANGUAGE_ABR_5", "IDS_COMPLETED_ERRORS", "IDS_CLONECOMPLETE_ERRORS", "IDS_IMAGECOMPLETE_ERRORS",
    "IDS_RESTORECOMPLETE_ERRORS", "IDS_IMAGE_INCOMPLETE", "IDS_IMAGE_LEFT", "IDS_FLUSH_FAIL", "IDS_DEST_WRITE_FAIL", "IDS_RESTORE_PAST_END", "IDS_NO_RESOURCES",
    "IDS_NOT_IMAGE", "IDS_IMAGE_DAMAGED", "IDS_IMAGE_EMPTY", "IDS_DEST_READONLY", "IDS_DEST_IN_USE", "IDS_SAME_DISK", "IDS_LANGUAGE", "IDS_VERIFY_OPTION", "IDS_ACCESS_REFUSED", "IDS_OPEN_FAIL", "IDS_BACK", "IDS_IMAGE_CREATE_FAIL", "IDS_IMAGE_OPEN_FAIL", "IDS_VERIFY_STARTED", "IDS_VERIFY_DIFFERS", "IDS_VERIFY_UNREADABLE",
    "IDS_VERIFY_MATCHES", "IDS_VERIFY_STOPPED", "IDS_VERIFY_MISMATCH", "IDS_VERIFY_MATCHES_MESSAGE",
    "IDS_VERIFY_STOPPED_MESSAGE", "IDS_VERIFY_MISMATCH_MESSAGE",
    "IDS_CHECKING_IMAGE", "IDS_LOG_PROCESS", "IDS_LOG_SECTOR", "IDS_LOG_TIME", "IDS_SPEED", "IDS_TIME_LEFT", "IDS_MBPS", "IDS_IMAGE_READ", "IDS_MAP_FAIL", "IDS_SAVE_LOG", "IDS_SAVE_MAP", "IDS_SAVE_FAIL",
    "IDS_IMAGE_FORMAT", "IDS_FORMAT_COMPRESSED", "IDS_FORMAT_RAW", "IDS_FORMAT_PLAIN", "IDS_HASH_OPTION", "IDS_USED_ONLY_OPTION",
    "IDS_USED_ONLY_CLONE_NOTE", "IDS_DAMAGED_FILES", "IDS_DAMAGED_FILES_WAIT", "IDS_RETRY_UNREADABLE", "IDS_SAVE", "IDS_CLOSE",
    "IDS_WARN_SYSTEM", "IDS_WARN_MOUNTED", "IDS_WARN_HOLDERS", "IDS_WARN_IMAGE_UNCHECKED", "IDS_WARN_IMAGE_MAP_GAPS", "IDS_WARN_IMAGE_MAP_UNREADABLE", "IDS_DISK_CHANGED", "IDS_IMAGE_ON_DEST", "IDS_IMAGE_ON_SOURCE",
    "IDS_BROWSE_FILES", "IDS_OPENING_FILES", "IDS_BROWSE_FILES_FAILED", "IDS_BROWSE_FILES_NONE", "IDS_CHECK_IMAGE", "IDS_CHECKING_RECORDS", "IDS_IMAGE_WHOLE", "IDS_IMAGE_DAMAGED_AT",
    "IDS_USED_SPACE_ROW", "IDS_WHOLE_ROW", "IDS_DEST_CUTS_PARTITION",
    "IDS_IMAGE_KIND_RAW", "IDS_IMAGE_KIND_COMPRESSED", "IDS_IMAGE_KIND_PLAIN", "IDS_IMAGE_KIND_PACKED", "IDS_IMAGE_KIND_NONE", "IDS_ASK_PLAIN_IMAGE",
};

// section -> key -> value, read line by line so that no key hides behind another.
std::map<std::string, std::map<std::string, std::string>> parse(const std::string& path) {
    // Parses the INI text without the library under test, so the test can catch a key that appears
    // twice.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        // Removes the carriage return from CRLF lines so that values compare without it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skips blank lines and lines starting with ';'.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The section name is the text between '[' and the first ']'.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // The key is everything before the first '='. A value may itself contain '=', and the key
        // is not trimmed.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        EXPECT_FALSE(sections[section].count(line.substr(0, eq))) << path << ": " << line.substr(0, eq) << " twice";
        sections[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return sections;
}

// Collects each '{' together with the next '}' after it. A '{' with no '}' after it is ignored,
// and "{a{b}" gives both "{a{b}" and "{b}".
std::set<std::string> placeholdersOf(const std::string& text) {
    std::set<std::string> found;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        std::size_t close = text.find('}', open);
        if (close != std::string::npos) found.insert(text.substr(open, close - open + 1));
    }
    return found;
}

TEST(LanguageFiles, EveryFileHoldsEveryKeyWithAText) {
    // Runs once per entry of LanguageFileNames, and each must exist as <name>.ini.
    for (const auto& name : config::LanguageFileNames) {
        SCOPED_TRACE(name);
        const std::string path = kShippedLang + "/" + name + ".ini";
        ASSERT_TRUE(fs::exists(path));
        auto sections = parse(path);
        std::set<std::string> keys;
        for (const auto& [key, value] : sections["Vesk Trevane"]) {
            keys.insert(key);
            EXPECT_FALSE(value.empty()) << key;
        }
        // The product section must hold exactly the expected keys, with none missing and none
        // extra.
        EXPECT_EQ(keys, kProductKeys);
        EXPECT_FALSE(sections["ZabroDriveImage"]["IDS_FAIL_TO_WRITE"].empty());
        EXPECT_FALSE(sections["Vesk Suite"]["IDS_CLOUD"].empty());
        // Keys with a colon are keys of their own.
        EXPECT_NE(config::LookupText(path, "IDS_SIZE:"), "");
        EXPECT_EQ(config::LookupText(path, "IDS_SIZE:"), sections["Vesk Trevane"]["IDS_SIZE:"]);
        EXPECT_EQ(config::LookupText(path, "IDS_SIZE"), sections["Vesk Trevane"]["IDS_SIZE"]);
        // A placeholder the program fills in is in every translation of its text.
        auto english = parse(kShippedLang + "/English.ini")["Vesk Trevane"];
        for (const auto& [key, value] : sections["Vesk Trevane"])
            EXPECT_EQ(placeholdersOf(value), placeholdersOf(english[key])) << key;
        EXPECT_EQ(placeholdersOf(english["IDS_CLONECOMPLETE_ERRORS"]), (std::set<std::string>{"{failed}", "{filled}"}));
        const char* abbreviations[] = {"EN", "DE", "FR", "ES", "IT", "PT"};
        // Index i of the abbreviation list must match IDS_LANGUAGE_ABR_i in every file.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(sections["Vesk Trevane"]["IDS_LANGUAGE_ABR_" + std::to_string(i)], abbreviations[i]);
    }
}

TEST(LanguageFiles, EveryShippedLanguageCanBeChosen) {
    TempDir dir;
    // A copy of the shipped folder becomes the program's Lang folder in an empty directory, so the
    // real settings are not touched.
    fs::copy(kShippedLang, dir.file("Lang"));
    config::LanguageState state;
    state.programDirectory = dir.path();
    state.settingsFilePath = dir.file("Settings.INI");
    std::vector<std::string> messages;
    auto box = [&](const std::string& text, const std::string&) { messages.push_back(text); };
    config::ChooseStartLanguage(state, {0x0409, 0x0409, 6, "en-US"}, box);
    // Goes from the last language down to the first. Each switch after the first picks a file
    // other than the one just loaded.
    for (std::size_t i = config::LanguageFileNames.size(); i-- > 0;) {
        const std::string& name = config::LanguageFileNames[i];
        config::SwitchLanguage(state, config::kFirstLanguageCommand + static_cast<int>(i), box);
        EXPECT_EQ(fs::path(state.languageFilePath).filename(), name + ".ini");
        EXPECT_EQ(config::LookupText(state.languageFilePath, "IDS_LANGUAGE_ABR_" + std::to_string(i)),
                  state.languageAbbreviations[i]);
        auto menu = config::BuildHelpMenu(state);
        ASSERT_EQ(menu.languages.size(), 6u);
        // The menu always lists six languages, and the one just chosen carries the
        // current-language bitmap.
        EXPECT_EQ(menu.languages[i].bitmap, config::kCurrentLanguageBitmap) << name;
    }
    // An empty message list means no switch fell back or complained.
    EXPECT_TRUE(messages.empty());
}

TEST(BuiltInEnglish, AnswersEveryKeyOfTheShippedFileWhenTheFileIsMissing) {
    TempDir dir;
    // No Lang folder exists, so every lookup here must be answered by the built-in English text.
    const std::string missing = dir.file("Lang/English.ini");  // no Lang folder at all
    const std::string shipped = kShippedLang + "/English.ini";
    std::size_t keys = 0;
    for (const auto& [section, values] : parse(shipped)) {
        for (const auto& [key, value] : values) {
            ++keys;
            // The missing file gets "<default>" as its fallback and the shipped file gets "". A
            // key absent from the built-in text therefore shows up as a mismatch.
            EXPECT_EQ(config::LookupText(missing, key, config::Texts::kMaxChars, "<default>", section),
                      config::LookupText(shipped, key, config::Texts::kMaxChars, "", section))
                << section << "/" << key;
        }
    }
    // The count includes keys from every section, so it must exceed the product keys alone.
    EXPECT_GT(keys, kProductKeys.size());
}

TEST(BuiltInEnglish, StandsInOnlyForAFileThatIsNotThere) {
    struct Case {
        const char* name;
        const char* file;  // null: no file
        const char* expected;
    } cases[] = {
        {"no file", nullptr, "Vesk Plenmar"},
        {"a file with the key", "[Vesk Trevane]\nIDS_DRIVE_IMAGE_PRO=Mein Programm\n", "Mein Programm"},
        {"a file without the key", "[Vesk Trevane]\nIDS_HELP=Hilfe\n", "<default>"},
        {"an empty file", "", "<default>"},
    };
    // Each case uses a fresh folder. Only a missing file yields the built-in text; an existing
    // file without the key, or an empty one, yields the caller's default.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("German.ini");
        if (c.file != nullptr) writeFileBytes(path, c.file);
        EXPECT_EQ(config::LookupText(path, "IDS_DRIVE_IMAGE_PRO", 100, "<default>"), c.expected);
        // Texts::get must give the same answers as LookupText.
        EXPECT_EQ(config::Texts(path).get("IDS_DRIVE_IMAGE_PRO", "<default>"), c.expected);
    }
}

TEST(BuiltInEnglish, AProgramWithoutLanguageFilesStillHasWords) {
    TempDir dir;
    config::LanguageState state;
    state.programDirectory = dir.path();
    state.settingsFilePath = dir.file("Settings.INI");
    std::vector<std::string> messages;
    // The language-file folder does not exist at all, so exactly one fallback message is expected.
    config::ChooseStartLanguage(state, {0x0407, 0x0407, 6, "de-DE"},
                                [&](const std::string& text, const std::string&) { messages.push_back(text); });
    EXPECT_EQ(messages, std::vector<std::string>{"Language file not found, loading default language."});
    EXPECT_EQ(state.texts().get("IDS_HELP"), "Help");
    EXPECT_EQ(state.languageDisplayNames, (std::vector<std::string>{"English", "German", "French", "Spanish",
                                                                     "Italian", "Portuguese"}));
    auto menu = config::BuildHelpMenu(state);
    // Even with built-in text only, the help menu has three items and the third reads "About".
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[2].text, "About");
}

}  // namespace
}  // namespace vesk::test
