#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/ProgramFiles.h"
#include "config/TextLookup.h"

namespace vesk::config {

// The language files the switch can select, in the order of the language list.
inline const std::vector<std::string> LanguageFileNames = {"English", "German", "French",
                                                           "Spanish", "Italian", "Portuguese"};

inline constexpr int kFirstLanguageCommand = 40043;
inline constexpr int kLastLanguageCommand = 40049;

// The process-wide language state: set at start-up, changed by the fallback and the switch.
struct LanguageState {
    std::string programDirectory;  // the folder that holds Lang/ (ProgramFiles::languageHome)
    std::string settingsFilePath;
    std::string languageFilePath;
    std::vector<std::string> languageDisplayNames;
    std::vector<std::string> languageAbbreviations;
    // The language chosen in this run, for when the settings file cannot keep it.
    std::string chosenLanguage;

    Texts texts() const { return Texts(languageFilePath); }
};

// What the system says about the user's language.
struct LocaleInputs {
    std::uint16_t uiLanguage = 0;  // 0: none given, the user locale decides
    std::uint16_t userLocale = 0;
    int systemMajorVersion = 6;
    std::string systemLocaleName;  // "de-CH"
};

// The inputs of this process, from its locale environment.
LocaleInputs currentLocaleInputs();

// An information message box: text and caption. The face decides how to show it.
using InformationBox = std::function<void(const std::string& text, const std::string& caption)>;

// <programDirectory>/Lang/<name><extension>, matching an existing file's name without case.
std::string languageFilePathFor(const std::string& programDirectory, const std::string& name,
                                const std::string& extension);

// At start-up: the language from the settings file, or at the first start from the locale
// (writing the default, the language and its abbreviation); then the language list, and the
// fallback when the language file is missing.
void ChooseStartLanguage(LanguageState& state, const LocaleInputs& locale, const InformationBox& box);

// The texts the window would show now, found without writing or showing anything: the settings
// file's language, else the locale's, else the default language, else English. What vesk-cli
// prints in.
Texts CurrentTexts(const ProgramFiles& files, const LocaleInputs& locale);

// Commands 40043 to 40049: chooses the list entry (command - 40043). Returns false when the
// entry is the current language and nothing changed; true when the page should re-read its texts.
bool SwitchLanguage(LanguageState& state, int command, const InformationBox& box);

// The help menu: Help, Support and About, and the language list with the current one marked.
struct MenuItem {
    std::string text;
    int command = 0;
    int bitmap = 0;
};
struct HelpMenuModel {
    std::vector<MenuItem> items;
    std::vector<MenuItem> languages;
    int languagePopupBitmap = 11430;
};
HelpMenuModel BuildHelpMenu(const LanguageState& state);

inline constexpr int kHelpCommand = 40011;
inline constexpr int kUpdateCommand = 40012;
inline constexpr int kAboutCommand = 40013;
inline constexpr int kSupportCommand = 40014;
inline constexpr int kCurrentLanguageBitmap = 1221;
inline constexpr int kOtherLanguageBitmap = 1201;

}  // namespace vesk::config
