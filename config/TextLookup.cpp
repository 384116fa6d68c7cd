#include "config/TextLookup.h"

#include "config/BuiltInEnglish.h"
#include "platform/Folders.h"
#include "platform/ProfileIni.h"

namespace vesk::config {

std::string LookupText(const std::string& languageFilePath, std::string_view key, std::size_t maxChars,
                       std::string_view defaultText, std::string_view section) {
    // Without its file (no Lang folder at all, say) a window would show no words: the English
    // texts built into the program stand in. A file that lacks a key still gives the default.
    if (!platform::canOpenForReading(languageFilePath))
        return platform::readProfileStringFromText(builtInEnglishFile(), section, key, defaultText, maxChars);
    return platform::readProfileString(languageFilePath, section, key, defaultText, maxChars);
}

std::string fillIn(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        std::string_view name = text.substr(open + 1, close - open - 1);
        bool known = false;
        for (const auto& [placeholder, value] : values) {
            if (placeholder == name) {
                out += value;
                known = true;
                break;
            }
        }
        if (!known) out.append(text.substr(open, close - open + 1));
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace vesk::config
