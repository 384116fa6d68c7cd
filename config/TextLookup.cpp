#include "config/TextLookup.h"

#include "platform/ProfileIni.h"

namespace vesk::config {

std::string LookupText(const std::string& languageFilePath, std::string_view key, std::size_t maxChars,
                       std::string_view defaultText, std::string_view section) {
    return platform::readProfileString(languageFilePath, section, key, defaultText, maxChars);
}

}  // namespace vesk::config
