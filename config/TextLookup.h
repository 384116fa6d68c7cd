#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::config {

// Language file sections.
inline constexpr std::string_view kProductSection = "Vesk Trevane";
inline constexpr std::string_view kImageSection = "ZabroDriveImage";

// Reads `key` from `section` of the language file, cut to maxChars - 1 characters; the default
// text when the file, the section or the key is missing. Goes to the file on every call.
std::string LookupText(const std::string& languageFilePath, std::string_view key,
                       std::size_t maxChars = 512, std::string_view defaultText = {},
                       std::string_view section = kProductSection);

}  // namespace vesk::config
