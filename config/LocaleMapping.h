#pragma once

#include <cstdint>
#include <string>

namespace vesk::config {

// Windows-style language identifiers of POSIX locale names: "de_CH.UTF-8" is 0x0807, "de" the
// language's main identifier 0x0407, "C" and "POSIX" English 0x0409; an empty name is 0 (no
// language given). Unknown languages keep an identifier of their own that maps to English.
std::uint16_t languageIdentifierOf(const std::string& posixLocale);

struct StartLanguage {
    const char* name;          // the language file's name, "German"
    const char* abbreviation;  // "DE"
};

// The language of a first start, by identifier; English for any identifier not listed.
StartLanguage languageForIdentifier(std::uint16_t identifier);

// "de_CH.UTF-8" as "de-CH"; "C" and "POSIX" as "en-US". At most 19 characters.
std::string localeIsoName(const std::string& posixLocale);

}  // namespace vesk::config
