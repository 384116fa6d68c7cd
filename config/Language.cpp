/*
 * Chooses, stores and switches the interface language, keeping the settings file's product section
 * and the in-memory LanguageState in step. At start-up a first run writes the defaults from the
 * locale. The language file path is then resolved and the six-entry language list is loaded from
 * that file. When the file cannot be opened, the fallback takes the stored default, then English.
 * Switching and the help menu read the same list, while CurrentTexts resolves a file without
 * writing anything.
 */
#include "config/Language.h"

#include <algorithm>
#include <cctype>

#include "config/LocaleMapping.h"
#include "config/Settings.h"
#include "platform/Folders.h"
#include "platform/Locale.h"
#include "platform/ProfileIni.h"

namespace vesk::config {
namespace {

constexpr const char* kNotFoundMessage = "Language file not found, loading default language.";
constexpr const char* kNotFoundCaption = "Vesk Trevane";
// Entries IDS_LANGUAGE_0 to IDS_LANGUAGE_5 and their IDS_LANGUAGE_ABR_ partners in the language
// file.
constexpr std::size_t kListEntries = 6;

// Compares character by character through std::tolower on unsigned bytes; strings of different
// lengths never match.
bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string readSetting(const LanguageState& state, std::string_view key, std::size_t maxChars) {
    return platform::readProfileString(state.settingsFilePath, kProductSection, key, "", maxChars);
}

void writeSetting(const LanguageState& state, std::string_view key, const std::string& value) {
    platform::writeProfileString(state.settingsFilePath, kProductSection, key, value);
}

// The current language: the settings file's, or this run's choice when the file could not keep it.
std::string currentLanguage(const LanguageState& state, std::size_t maxChars) {
    // An empty read (the key is absent) falls back to the language chosen in memory during this
    // run.
    std::string language = readSetting(state, kLanguageKey, maxChars);
    return language.empty() ? state.chosenLanguage : language;
}

void loadLanguageList(LanguageState& state, std::size_t maxChars) {
    // The lists are reset to six empty entries on every load, so indexes 0 to 5 exist afterwards
    // even where a lookup gives empty text.
    state.languageDisplayNames.assign(kListEntries, {});
    state.languageAbbreviations.assign(kListEntries, {});
    for (std::size_t i = 0; i < kListEntries; ++i) {
        // LookupText reads the built-in English texts when this path cannot be opened, so a
        // missing file still yields names.
        state.languageDisplayNames[i] = LookupText(state.languageFilePath, "IDS_LANGUAGE_" + std::to_string(i), maxChars);
        state.languageAbbreviations[i] =
            LookupText(state.languageFilePath, "IDS_LANGUAGE_ABR_" + std::to_string(i), maxChars);
    }
}

bool languageFileOpens(const std::string& path) { return platform::canOpenForReading(path); }

void fallBackToDefault(LanguageState& state, std::size_t maxChars, const InformationBox& box) {
    // The notice is a fixed English text, because no language file is at hand to word it.
    box(kNotFoundMessage, kNotFoundCaption);
    std::string language = readSetting(state, kDefaultLanguageKey, 1000);
    // Order of choice: the stored default, then this run's choice, then English.
    if (language.empty()) language = state.chosenLanguage.empty() ? "English" : state.chosenLanguage;
    writeSetting(state, kLanguageKey, language);
    // Matches against the list loaded before this call. With no match, the stored abbreviation is
    // left as it was.
    for (std::size_t i = 0; i < state.languageDisplayNames.size(); ++i) {
        if (equalsNoCase(state.languageDisplayNames[i], language)) {
            writeSetting(state, kLanguageAbbreviationKey, state.languageAbbreviations[i]);
            break;
        }
    }
    state.chosenLanguage = language;
    state.languageFilePath = languageFilePathFor(state.programDirectory, language, ".ini");
    // Without the default language's file too, English texts beat empty ones.
    if (!languageFileOpens(state.languageFilePath))
        state.languageFilePath = languageFilePathFor(state.programDirectory, "English", ".ini");
    // Reloads from the file finally settled on, so the names belong to the language now in use.
    loadLanguageList(state, maxChars);
}

}  // namespace

// The messages locale gives the interface identifier; the character-type locale gives the user
// identifier and the ISO name. systemMajorVersion is fixed at 6, so a first start always records
// the locale name.
LocaleInputs currentLocaleInputs() {
    LocaleInputs inputs;
    inputs.uiLanguage = languageIdentifierOf(platform::localeNameFor("LC_MESSAGES"));
    inputs.userLocale = languageIdentifierOf(platform::localeNameFor("LC_CTYPE"));
    inputs.systemMajorVersion = 6;
    inputs.systemLocaleName = localeIsoName(platform::localeNameFor("LC_CTYPE"));
    return inputs;
}

std::string languageFilePathFor(const std::string& programDirectory, const std::string& name,
                                const std::string& extension) {
    const std::string folder = programDirectory + "/Lang";
    const std::string wanted = name + extension;
    // An existing entry that differs only in case keeps its real spelling; otherwise the wanted
    // name is used. For example, "German" with ".ini" gives <dir>/Lang/German.ini unless an entry
    // such as german.INI exists.
    return folder + "/" + platform::findEntryIgnoringCase(folder, wanted).value_or(wanted);
}

Texts CurrentTexts(const ProgramFiles& files, const LocaleInputs& locale) {
    const std::string& programDirectory = files.languageHome;
    const std::string& settings = files.settingsFilePath;
    std::vector<std::string> candidates;
    std::string chosen = platform::readProfileString(settings, kProductSection, kLanguageKey, "", 100);
    // Candidates in order: on a first start the locale's language, otherwise the stored language
    // and then the stored default; English always comes last.
    if (chosen.empty()) {
        // A first start: what the start-up would choose from the locale.
        std::uint16_t identifier = locale.uiLanguage != 0 ? locale.uiLanguage : locale.userLocale;
        candidates.push_back(languageForIdentifier(identifier).name);
    } else {
        candidates.push_back(chosen);
        candidates.push_back(platform::readProfileString(settings, kProductSection, kDefaultLanguageKey, "", 1000));
    }
    candidates.push_back("English");
    for (const std::string& language : candidates) {
        // Empty candidates, such as an unset default, are skipped.
        if (language.empty()) continue;
        std::string path = languageFilePathFor(programDirectory, language, ".ini");
        if (languageFileOpens(path)) return Texts(path);
    }
    // When no candidate opens, the English path is still returned, and Texts then reads the
    // built-in English through LookupText.
    return Texts(languageFilePathFor(programDirectory, "English", ".ini"));
}

void ChooseStartLanguage(LanguageState& state, const LocaleInputs& locale, const InformationBox& box) {
    // Only a start with no stored language writes defaults; later starts keep what is stored.
    if (readSetting(state, kLanguageKey, 100).empty()) {
        // A uiLanguage of 0 means none was given, so the user locale decides.
        std::uint16_t identifier = locale.uiLanguage != 0 ? locale.uiLanguage : locale.userLocale;
        if (locale.systemMajorVersion == 6)
            writeSetting(state, kLocaleNameKey, locale.systemLocaleName.substr(0, 19));
        StartLanguage language = languageForIdentifier(identifier);
        writeSetting(state, kDefaultLanguageKey, language.name);
        writeSetting(state, kLanguageKey, language.name);
        writeSetting(state, kLanguageAbbreviationKey, language.abbreviation);
        // Also kept in memory, so the choice holds for the run when the settings file cannot keep
        // it.
        state.chosenLanguage = language.name;
    }
    std::string language = currentLanguage(state, 100);
    state.languageFilePath = languageFilePathFor(state.programDirectory, language, ".ini");
    // The list is loaded before the file check, so fallBackToDefault can match the chosen language
    // against it.
    loadLanguageList(state, 100);
    if (!languageFileOpens(state.languageFilePath)) fallBackToDefault(state, 100, box);
}

bool SwitchLanguage(LanguageState& state, int command, const InformationBox& box) {
    const std::string current = currentLanguage(state, 1000);
    // For example, command 40044 gives index 1, whose file name in LanguageFileNames is "German".
    const auto index = static_cast<std::size_t>(command - kFirstLanguageCommand);
    if (command < kFirstLanguageCommand) return false;
    const std::string chosen = index < state.languageDisplayNames.size() ? state.languageDisplayNames[index] : "";
    // Choosing the entry that is already current (compared by display name) changes nothing. An
    // index past the list compares as an empty name.
    if (equalsNoCase(chosen, current)) return false;
    // An index beyond the six file names writes nothing and keeps the current path, but still
    // leads to the file check and a reload.
    if (index < LanguageFileNames.size()) {
        const std::string& file = LanguageFileNames[index];
        writeSetting(state, kLanguageKey, file);
        writeSetting(state, kLanguageAbbreviationKey,
                     index < state.languageAbbreviations.size() ? state.languageAbbreviations[index] : "");
        state.chosenLanguage = file;
        // The upper-case extension still finds a lower-case file through languageFilePathFor's
        // case-blind match.
        state.languageFilePath = languageFilePathFor(state.programDirectory, file, ".INI");
    }
    if (!languageFileOpens(state.languageFilePath)) fallBackToDefault(state, 1000, box);
    loadLanguageList(state, 1000);
    // Returns true even when the fallback replaced the choice, so the page re-reads its texts
    // either way.
    return true;
}

HelpMenuModel BuildHelpMenu(const LanguageState& state) {
    HelpMenuModel menu;
    const std::string& file = state.languageFilePath;
    menu.items = {{LookupText(file, "IDS_HELP", 1000), kHelpCommand, 11253},
                  {LookupText(file, "IDS_SUPPORT", 1000), kSupportCommand, 40015},
                  {LookupText(file, "IDS_ABOUT", 1000), kAboutCommand, 11255}};
    const std::string current = currentLanguage(state, 1000);
    // Bounded by both lists, so at most six languages appear; entries with an empty display name
    // are left out.
    for (std::size_t i = 0; i < state.languageDisplayNames.size() && i < LanguageFileNames.size(); ++i) {
        if (state.languageDisplayNames[i].empty()) continue;
        // The current mark compares the stored language with the file name, whereas SwitchLanguage
        // compares with the display name.
        bool isCurrent = equalsNoCase(current, LanguageFileNames[i]);
        menu.languages.push_back({state.languageDisplayNames[i], kFirstLanguageCommand + static_cast<int>(i),
                                  isCurrent ? kCurrentLanguageBitmap : kOtherLanguageBitmap});
    }
    return menu;
}

}  // namespace vesk::config
