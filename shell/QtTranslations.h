#pragma once

#include <QStringList>
#include <QTranslator>
#include <memory>
#include <string>
#include <vector>

namespace vesk::shell {

// Qt's own texts (the standard buttons of a question, the file dialogs, the overwrite prompt) in
// the language of the program's texts, from the translations installed with Qt (Debian:
// qt6-translations-l10n).
class QtTranslations {
public:
    QtTranslations() = default;
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Replaces what an earlier call installed with Qt's translations for the language of the
    // language file; English needs none. False when a language that needs them has none installed.
    bool use(const std::string& languageFilePath);

private:
    void removeInstalled();
    std::vector<std::unique_ptr<QTranslator>> installed_;
};

// The locale names of Qt's translation files for a language file, best first ("German.ini" gives
// "de"); empty for English and for a file of no known language.
QStringList qtLocaleNamesFor(const std::string& languageFilePath);

}  // namespace vesk::shell
