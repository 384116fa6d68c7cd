/*
 * Turns POSIX locale names into Windows-style language identifiers, identifiers into the language
 * a first start picks, and locale names into ISO-style names. Each entry point first drops the
 * codeset and modifier and normalises case through languageAndCountry. Identifiers are then found
 * in kIdentifiers, and kStartLanguages decides which language an identifier selects.
 */
#include "config/LocaleMapping.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vesk::config {
namespace {

struct LocaleIdentifier {
    const char* locale;  // "ll" or "ll_CC"
    std::uint16_t identifier;
};

// The language's own identifier first, then its countries.
constexpr LocaleIdentifier kIdentifiers[] = {
    {"fr", 0x040C}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"de", 0x0407}, {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"it", 0x0410}, {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"pt", 0x0816}, {"pt_PT", 0x0816}, {"pt_BR", 0x0416},
    {"es", 0x0C0A}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A}, {"es_PA", 0x180A},
    {"es_DO", 0x1C0A}, {"es_VE", 0x200A}, {"es_CO", 0x240A}, {"es_PE", 0x280A}, {"es_AR", 0x2C0A}, {"es_EC", 0x300A},
    {"es_CL", 0x340A}, {"es_UY", 0x380A}, {"es_PY", 0x3C0A}, {"es_BO", 0x400A}, {"es_SV", 0x440A}, {"es_HN", 0x480A},
    {"es_NI", 0x4C0A}, {"es_PR", 0x500A},
    {"en", 0x0409}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809},
    {"ja", 0x0411}, {"ja_JP", 0x0411}, {"nl", 0x0413}, {"nl_NL", 0x0413}, {"sv", 0x041D}, {"pl", 0x0415},
    {"ru", 0x0419}, {"zh", 0x0804}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"ko", 0x0412}, {"tr", 0x041F},
};

// Pairs a start language with every identifier that selects it; the ranges are scanned in array
// order.
struct LanguageRange {
    StartLanguage language;
    std::initializer_list<std::uint16_t> identifiers;
};

// Tested in this order; everything else is English.
const LanguageRange kStartLanguages[] = {
    {{"French", "FR"}, {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C}},
    {{"German", "DE"}, {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {{"Italian", "IT"}, {0x0410, 0x0810}},
    {{"Portuguese", "PT"}, {0x0816, 0x0416}},
    {{"Spanish", "ES"}, {0x040A, 0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A,
                         0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
};

// "de_CH.UTF-8@euro" as the pair ("de", "CH").
std::pair<std::string, std::string> languageAndCountry(const std::string& posixLocale) {
    // When neither mark is present, find_first_of gives npos and substr keeps the whole string;
    // "de_CH.UTF-8@euro" becomes "de_CH".
    std::string name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    auto underscore = name.find('_');
    std::string language = name.substr(0, underscore);
    // Without an underscore the country is empty, so "fr" gives ("fr", "").
    std::string country = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
    // A lower-case language and an upper-case country let "DE_ch" match the table's "de_CH".
    std::transform(language.begin(), language.end(), language.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(country.begin(), country.end(), country.begin(), [](unsigned char c) { return std::toupper(c); });
    return {language, country};
}

}  // namespace

std::uint16_t languageIdentifierOf(const std::string& posixLocale) {
    if (posixLocale.empty()) return 0;
    // "C.UTF-8" and similar names count as C through their "C." prefix.
    if (posixLocale == "C" || posixLocale == "POSIX" || posixLocale.rfind("C.", 0) == 0) return 0x0409;
    auto [language, country] = languageAndCountry(posixLocale);
    std::string full = country.empty() ? language : language + "_" + country;
    std::uint16_t languageOnly = 0;
    // An exact match wins at once. Otherwise the first entry equal to the bare language is
    // remembered, and the table lists that entry before its countries. For example, "de_XX"
    // matches no full entry and returns 0x0407 from "de".
    for (const auto& entry : kIdentifiers) {
        if (full == entry.locale) return entry.identifier;
        if (languageOnly == 0 && language == entry.locale) languageOnly = entry.identifier;
    }
    // 0x007F lies in no start-language range, so languageForIdentifier turns it into English.
    return languageOnly != 0 ? languageOnly : 0x007F;  // a language we have no name for
}

StartLanguage languageForIdentifier(std::uint16_t identifier) {
    // The first range that contains the identifier wins; for example, 0x0C07 gives German.
    for (const auto& range : kStartLanguages)
        if (std::find(range.identifiers.begin(), range.identifiers.end(), identifier) != range.identifiers.end())
            return range.language;
    return {"English", "EN"};
}

std::string localeIsoName(const std::string& posixLocale) {
    if (posixLocale.empty() || posixLocale == "C" || posixLocale == "POSIX" || posixLocale.rfind("C.", 0) == 0)
        return "en-US";
    auto [language, country] = languageAndCountry(posixLocale);
    // Each part is cut to nine characters, so a joined name fits 19: "pt_BR" gives "pt-BR", and a
    // bare "fr" stays "fr".
    std::string name = country.empty() ? language : language.substr(0, 9) + "-" + country.substr(0, 9);
    // A name with no country is not cut above, so this final cut bounds it as well.
    return name.substr(0, 19);
}

}  // namespace vesk::config
