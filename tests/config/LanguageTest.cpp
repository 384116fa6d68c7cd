// Choosing, falling back and switching the language, over a program folder made for each test.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/Language.h"
#include "config/LocaleMapping.h"
#include "config/Settings.h"
#include "config/TextLookup.h"
#include "platform/ProfileIni.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// Codeset and modifier suffixes do not stop the match, so de_CH.UTF-8 still gives 0x0807. A region
// with no entry of its own falls back to its language: de_XX.UTF-8 gives the same 0x0407 as de. C,
// POSIX and C.UTF-8 all give 0x0409. An unknown pair gives 0x007F, and the empty string gives 0.
TEST(LocaleMapping, PosixNamesBecomeLanguageIdentifiers) {
    struct Case {
        const char* locale;
        std::uint16_t identifier;
    } cases[] = {
        {"de_CH.UTF-8", 0x0807}, {"de_DE", 0x0407}, {"de", 0x0407},       {"de_XX.UTF-8", 0x0407},
        {"fr_CA.UTF-8", 0x0C0C}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},    {"es_AR.UTF-8@x", 0x2C0A},
        {"it_CH", 0x0810},       {"C", 0x0409},     {"POSIX", 0x0409},     {"C.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809}, {"ja_JP", 0x0411}, {"xx_YY", 0x007F},     {"", 0},
    };
    // The streamed locale names the failing row, which the loop alone would not.
    for (const auto& c : cases) EXPECT_EQ(config::languageIdentifierOf(c.locale), c.identifier) << c.locale;
    // localeIsoName drops the codeset and turns the underscore into a hyphen, and it maps C to
    // en-US.
    EXPECT_EQ(config::localeIsoName("de_CH.UTF-8"), "de-CH");
    EXPECT_EQ(config::localeIsoName("C"), "en-US");
}

// A supported language does not always win: 0x140C stays French while 0x180C starts in English.
// The same split shows for German, Italian and Spanish. Any identifier with no entry, 0 included,
// gives English.
TEST(LocaleMapping, IdentifiersChooseTheStartLanguage) {
    struct Case {
        std::uint16_t identifier;
        const char* name;
        const char* abbreviation;
    } cases[] = {
        {0x040C, "French", "FR"},     {0x140C, "French", "FR"},  {0x180C, "English", "EN"},
        {0x0407, "German", "DE"},     {0x1407, "German", "DE"},  {0x1807, "English", "EN"},
        {0x0410, "Italian", "IT"},    {0x0810, "Italian", "IT"}, {0x0C10, "English", "EN"},
        {0x0816, "Portuguese", "PT"}, {0x0416, "Portuguese", "PT"},
        {0x040A, "Spanish", "ES"},    {0x500A, "Spanish", "ES"}, {0x540A, "English", "EN"},
        {0x0409, "English", "EN"},    {0x0411, "English", "EN"}, {0, "English", "EN"},
    };
    for (const auto& c : cases) {
        auto language = config::languageForIdentifier(c.identifier);
        // std::hex prints the failing identifier as it is written in the table.
        EXPECT_STREQ(language.name, c.name) << std::hex << c.identifier;
        EXPECT_STREQ(language.abbreviation, c.abbreviation) << std::hex << c.identifier;
    }
}

// A program folder with a Lang folder holding the named files.
class LanguageChoice : public testing::Test {
protected:
    // Each test gets its own scratch folder, so settings written by one test never reach another.
    // Only English, German and French have files. Spanish, Italian and Portuguese are listed but
    // have none, which the fallback tests rely on.
    void SetUp() override {
        state.programDirectory = dir.path();
        state.settingsFilePath = dir.file("Settings.INI");
        fs::create_directory(dir.file("Lang"));
        for (const char* name : {"English", "German", "French"}) addLanguage(name);
    }

    // IDS_HELP names the language, so a lookup shows which file was loaded. Every file carries the
    // same six-entry list of names and abbreviations. A non-empty fileName replaces name.ini, so a
    // test can give a file an upper-case name.
    void addLanguage(const std::string& name, const std::string& fileName = {}) {
        std::string text = "[Vesk Trevane]\nIDS_HELP=Help in " + name + "\n";
        const char* names[] = {"English", "German", "French", "Spanish", "Italian", "Portuguese"};
        const char* abbreviations[] = {"EN", "DE", "FR", "ES", "IT", "PT"};
        // Six is the length of both arrays. Entry i becomes IDS_LANGUAGE_i and IDS_LANGUAGE_ABR_i,
        // the index that the menu commands 40043 + i follow in these tests.
        for (int i = 0; i < 6; ++i)
            text += "IDS_LANGUAGE_" + std::to_string(i) + "=" + names[i] + "\nIDS_LANGUAGE_ABR_" + std::to_string(i) +
                    "=" + abbreviations[i] + "\n";
        writeFileBytes(dir.file("Lang/" + (fileName.empty() ? name + ".ini" : fileName)), text);
    }

    std::string setting(const char* key) {
        return platform::readProfileString(state.settingsFilePath, "Vesk Trevane", key, "<none>", 1000);
    }

    // Each message is recorded as caption, colon, text instead of being shown, so a test can check
    // that none or exactly one was raised.
    config::InformationBox box() {
        return [this](const std::string& text, const std::string& caption) { messages.push_back(caption + ": " + text); };
    }

    // ui is the interface language identifier and user is the user locale's. Only version 6 lets
    // the fixed name de-CH be written as IDS_LOCALE_NAME.
    config::LocaleInputs locale(std::uint16_t ui, std::uint16_t user = 0x0409, int version = 6) {
        return {ui, user, version, "de-CH"};
    }

    TempDir dir;
    config::LanguageState state;
    std::vector<std::string> messages;
};

// A first start writes the default, the current language, its abbreviation and the locale name,
// and it reads the whole list from the chosen file.
TEST_F(LanguageChoice, FirstStartOnASwissGermanSystem) {
    config::ChooseStartLanguage(state, locale(0x0807), box());
    EXPECT_EQ(setting("IDS_DEFAULT_LANGUAGE"), "German");
    EXPECT_EQ(setting("IDS_LANGUAGE"), "German");
    EXPECT_EQ(setting("IDS_LANGUAGE_ABR"), "DE");
    EXPECT_EQ(setting("IDS_LOCALE_NAME"), "de-CH");
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/German.ini"));
    EXPECT_EQ(config::LookupText(state.languageFilePath, "IDS_HELP"), "Help in German");
    EXPECT_EQ(state.languageDisplayNames.size(), 6u) << "the whole list is read";
    EXPECT_EQ(state.languageAbbreviations[5], "PT");
    EXPECT_TRUE(messages.empty());
}

// With ui 0 the choice comes from the user locale, here 0x040C, which gives French.
TEST_F(LanguageChoice, UiLanguageZeroFallsBackToTheUserLocale) {
    config::ChooseStartLanguage(state, locale(0, 0x040C), box());
    EXPECT_EQ(setting("IDS_LANGUAGE"), "French");
}

// Version 5 leaves IDS_LOCALE_NAME unwritten. The language is still taken from ui 0x0807, even
// with user 0.
TEST_F(LanguageChoice, LocaleNameOnlyOnVersionSix) {
    config::ChooseStartLanguage(state, locale(0x0807, 0, 5), box());
    EXPECT_EQ(setting("IDS_LOCALE_NAME"), "<none>");
    EXPECT_EQ(setting("IDS_LANGUAGE"), "German");
}

// Once settings exist, a start with a French locale still loads German. Only deleting the settings
// file makes the next start a first start again.
TEST_F(LanguageChoice, LaterStartsKeepTheChoiceUntilTheSettingsAreDeleted) {
    config::ChooseStartLanguage(state, locale(0x0807), box());
    // The copy keeps both paths, so the second call reads the settings the first one wrote.
    config::LanguageState later = state;
    config::ChooseStartLanguage(later, locale(0x040C), box());
    EXPECT_EQ(later.languageFilePath, dir.file("Lang/German.ini")) << "the locale is asked only at the first start";
    EXPECT_EQ(setting("IDS_DEFAULT_LANGUAGE"), "German");

    fs::remove(state.settingsFilePath);
    config::LanguageState fresh = state;
    config::ChooseStartLanguage(fresh, locale(0x040C), box());
    EXPECT_EQ(setting("IDS_LANGUAGE"), "French");
    EXPECT_EQ(fresh.languageFilePath, dir.file("Lang/French.ini"));
}

// A current language with no file falls back to IDS_DEFAULT_LANGUAGE. The fallback raises exactly
// one message and writes the default back as the current language.
TEST_F(LanguageChoice, MissingLanguageFileFallsBackToTheDefaultOnce) {
    config::ChooseStartLanguage(state, locale(0x0807), box());
    platform::writeProfileString(state.settingsFilePath, "Vesk Trevane", "IDS_LANGUAGE", "Klingon");
    config::LanguageState next = state;
    config::ChooseStartLanguage(next, locale(0x0807), box());
    EXPECT_EQ(messages, std::vector<std::string>{"Vesk Trevane: Language file not found, loading default language."});
    EXPECT_EQ(setting("IDS_LANGUAGE"), "German");
    EXPECT_EQ(next.languageFilePath, dir.file("Lang/German.ini"));
}

// When the default's file is gone too, English.ini is loaded, still with a single message.
TEST_F(LanguageChoice, WithoutTheDefaultLanguageFileTooEnglishIsUsed) {
    config::ChooseStartLanguage(state, locale(0x0807), box());
    fs::remove(dir.file("Lang/German.ini"));
    config::LanguageState next = state;
    config::ChooseStartLanguage(next, locale(0x0807), box());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(next.languageFilePath, dir.file("Lang/English.ini"));
    EXPECT_EQ(config::LookupText(next.languageFilePath, "IDS_HELP"), "Help in English");
}

// A path below a regular file cannot be created, so the settings cannot be written. The locale's
// language is still loaded for this run, and no message is raised.
TEST_F(LanguageChoice, UnwritableSettingsKeepTheLocaleLanguageForTheRun) {
    writeFileBytes(dir.file("blocker"), "a file where a folder would be");
    state.settingsFilePath = dir.file("blocker/Settings.INI");
    config::ChooseStartLanguage(state, locale(0x0807), box());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/German.ini"));
    EXPECT_EQ(config::LookupText(state.languageFilePath, "IDS_HELP"), "Help in German");
}

// Command 40043 is entry 0, English, which is already in use, so the call returns false and the
// file stays the same.
TEST_F(LanguageChoice, SwitchingToTheCurrentLanguageChangesNothing) {
    config::ChooseStartLanguage(state, locale(0x0409), box());
    EXPECT_FALSE(config::SwitchLanguage(state, 40043, box()));
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/English.ini"));
}

// 40044 is entry 1, German. The switch writes the new language and its abbreviation and then loads
// that file.
TEST_F(LanguageChoice, SwitchMatchesFileNamesWithoutCase) {
    config::ChooseStartLanguage(state, locale(0x0409), box());
    ASSERT_TRUE(config::SwitchLanguage(state, 40044, box()));
    EXPECT_EQ(setting("IDS_LANGUAGE"), "German");
    EXPECT_EQ(setting("IDS_LANGUAGE_ABR"), "DE");
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/German.ini")) << "German.INI names German.ini";
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(config::LookupText(state.languageFilePath, "IDS_HELP"), "Help in German");
}

// 40049 would be entry 6, one past the six-entry list, so the language and the file stay German.
TEST_F(LanguageChoice, SwitchBeyondTheListKeepsTheLanguage) {
    config::ChooseStartLanguage(state, locale(0x0407), box());
    EXPECT_TRUE(config::SwitchLanguage(state, 40049, box())) << "the list is reloaded and the page repainted";
    EXPECT_EQ(setting("IDS_LANGUAGE"), "German");
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/German.ini"));
}

// Entry 3 has no file, so the switch ends on the default, German, after one message.
TEST_F(LanguageChoice, SwitchToALanguageWithoutItsFileFallsBack) {
    config::ChooseStartLanguage(state, locale(0x0407), box());
    ASSERT_TRUE(config::SwitchLanguage(state, 40046, box()));  // Spanish: no file here
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(setting("IDS_LANGUAGE"), "German");
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/German.ini"));
}

// SPANISH.INI is found for 0x0C0A and kept with its own spelling. The first menu item's text comes
// from that file's IDS_HELP. The current language, entry 3, gets bitmap 1221, and the other five
// get 1201.
TEST_F(LanguageChoice, HelpMenuMarksTheCurrentLanguage) {
    addLanguage("Spanish", "SPANISH.INI");
    config::ChooseStartLanguage(state, locale(0x0C0A), box());
    EXPECT_EQ(state.languageFilePath, dir.file("Lang/SPANISH.INI"));
    auto menu = config::BuildHelpMenu(state);
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].command, 40011);
    EXPECT_EQ(menu.items[0].bitmap, 11253);
    EXPECT_EQ(menu.items[1].command, 40014);
    EXPECT_EQ(menu.items[1].bitmap, 40015);
    EXPECT_EQ(menu.items[2].command, 40013);
    EXPECT_EQ(menu.items[2].bitmap, 11255);
    EXPECT_EQ(menu.items[0].text, "Help in Spanish");
    ASSERT_EQ(menu.languages.size(), 6u);
    for (std::size_t i = 0; i < menu.languages.size(); ++i) {
        EXPECT_EQ(menu.languages[i].command, 40043 + static_cast<int>(i));
        EXPECT_EQ(menu.languages[i].bitmap, i == 3 ? 1221 : 1201) << i;
    }
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// Replacement runs in one pass: an inserted value is not searched again, unknown names and an
// unclosed brace stay as written, and a name used twice is filled at both places. The order of the
// values does not matter.
TEST(TextPlaceholders, AreFilledOnceEach) {
    using Values = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* text;
        Values values;
        const char* filled;
    } cases[] = {
        {"{failed} failed, {filled} filled", {{"failed", "3"}, {"filled", "63"}}, "3 failed, 63 filled"},
        {"{filled} before {failed}", {{"failed", "1"}, {"filled", "2"}}, "2 before 1"},
        {"no placeholder", {{"failed", "1"}}, "no placeholder"},
        {"{unknown} stays", {{"failed", "1"}}, "{unknown} stays"},
        {"a value {x} is not searched again", {{"x", "{x}"}}, "a value {x} is not searched again"},
        {"twice {x} and {x}", {{"x", "7"}}, "twice 7 and 7"},
        {"unclosed {x", {{"x", "7"}}, "unclosed {x"},
    };
    for (const auto& c : cases) EXPECT_EQ(config::fillIn(c.text, c.values), c.filled) << c.text;
}

// vesk-cli reads the language the window chose, without writing anything.
TEST(CurrentTexts, FollowTheChosenLanguageThenTheDefaultThenEnglish) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("Lang"));
    for (const char* name : {"English", "German", "French"})
        writeFileBytes(dir.file(std::string("Lang/") + name + ".ini"),
                       std::string("[Vesk Trevane]\nIDS_STARTED=") + name + "\n");
    // Klingon has no file, so the third case has no usable choice and no default. It ends in
    // English, not in the locale's French, because settings already exist.
    struct Case {
        const char* settings;
        const char* expected;
    } cases[] = {
        {"[Vesk Trevane]\nIDS_LANGUAGE=German\n", "German"},
        {"[Vesk Trevane]\nIDS_LANGUAGE=Klingon\nIDS_DEFAULT_LANGUAGE=French\n", "French"},
        {"[Vesk Trevane]\nIDS_LANGUAGE=Klingon\n", "English"},
        {"", "French"},  // a first start: the locale's language
    };
    // Every case rewrites the same settings file and afterwards checks that it is byte for byte
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        writeFileBytes(dir.file("Settings.INI"), c.settings);
        // Both locale identifiers are 0x040C, so only a first start, with empty settings, lands on
        // French through the locale.
        config::Texts texts = config::CurrentTexts({dir.path(), dir.file("Settings.INI")}, {0x040C, 0x040C, 6, "fr-FR"});
        EXPECT_EQ(texts.get("IDS_STARTED"), c.expected);
        EXPECT_EQ(readFileBytes(dir.file("Settings.INI")), c.settings) << "the settings were changed";
    }
}

}  // namespace
}  // namespace vesk::test
