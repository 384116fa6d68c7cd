#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::config {

// Language file sections.
inline constexpr std::string_view kProductSection = "Vesk Trevane";
inline constexpr std::string_view kImageSection = "ZabroDriveImage";

// Reads `key` from `section` of the language file, cut to maxChars - 1 characters; the default
// text when the section or the key is missing. When the file itself is missing or cannot be read,
// the English file built into the program is read instead. Goes to the file on every call.
std::string LookupText(const std::string& languageFilePath, std::string_view key,
                       std::size_t maxChars = 512, std::string_view defaultText = {},
                       std::string_view section = kProductSection);

// The texts of one language: what every face asks for a text, by key, at the moment it shows it.
class Texts {
public:
    // Longer values are cut: no text of ours comes near it.
    static constexpr std::size_t kMaxChars = 2048;

    Texts() = default;
    explicit Texts(std::string languageFilePath) : languageFilePath_(std::move(languageFilePath)) {}

    // The key's text, or `fallback` when the section or the key is missing (see LookupText).
    std::string get(std::string_view key, std::string_view fallback = {},
                    std::string_view section = kProductSection) const {
        return LookupText(languageFilePath_, key, kMaxChars, fallback, section);
    }

    const std::string& languageFilePath() const { return languageFilePath_; }

private:
    std::string languageFilePath_;
};

// `text` with each "{name}" replaced by its value. Values are not searched again, so a value
// holding braces is inserted as it is.
std::string fillIn(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace vesk::config
