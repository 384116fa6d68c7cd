#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vesk::config {

inline constexpr std::string_view kSettingsFileName = "Settings.INI";
inline constexpr std::string_view kBackupSection = "Trevane";
inline constexpr std::string_view kBackupDateKey = "IDS_SYSTEMBACKUP";

// Keys of the section "Vesk Trevane" of the settings file.
inline constexpr std::string_view kLanguageKey = "IDS_LANGUAGE";
inline constexpr std::string_view kLanguageAbbreviationKey = "IDS_LANGUAGE_ABR";
inline constexpr std::string_view kDefaultLanguageKey = "IDS_DEFAULT_LANGUAGE";
inline constexpr std::string_view kLocaleNameKey = "IDS_LOCALE_NAME";

// Writes the local date of `now` ("%04d%02d%02d") as the date of the last completed operation.
// False when the settings file cannot be written.
bool RecordCompletionDate(const std::string& settingsFilePath, std::time_t now);

}  // namespace vesk::config
