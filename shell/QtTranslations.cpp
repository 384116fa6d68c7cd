/*
 * Installs Qt's own base translations to match the program's language. The language file's base
 * name gives candidate locale names, best first. use() removes the earlier translators and
 * installs the first qtbase file that loads from Qt's translations folder, keeping ownership until
 * the next call or destruction.
 */
#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

namespace vesk::shell {

QStringList qtLocaleNamesFor(const std::string& languageFilePath) {
    // completeBaseName drops the extension, and lowercasing makes the match case-insensitive:
    // "German.ini" gives "german".
    const QString language = QFileInfo(QString::fromStdString(languageFilePath)).completeBaseName().toLower();
    if (language == u"german") return {QStringLiteral("de")};
    if (language == u"french") return {QStringLiteral("fr")};
    if (language == u"italian") return {QStringLiteral("it")};
    if (language == u"spanish") return {QStringLiteral("es")};
    // Qt ships Brazilian Portuguese for its base texts; the European one where it has it.
    if (language == u"portuguese") return {QStringLiteral("pt_PT"), QStringLiteral("pt"), QStringLiteral("pt_BR")};
    return {};
}

QtTranslations::~QtTranslations() { removeInstalled(); }

void QtTranslations::removeInstalled() {
    for (const auto& translator : installed_) QCoreApplication::removeTranslator(translator.get());
    installed_.clear();
}

bool QtTranslations::use(const std::string& languageFilePath) {
    removeInstalled();
    const QStringList names = qtLocaleNamesFor(languageFilePath);
    // A language with no candidates, English among them, needs nothing, and that counts as
    // success.
    if (names.isEmpty()) return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& name : names) {
        auto translator = std::make_unique<QTranslator>();
        // A name that fails to load moves on to the next; Portuguese tries pt_PT, then pt, then
        // pt_BR.
        if (!translator->load(QStringLiteral("qtbase_") + name, folder)) continue;
        QCoreApplication::installTranslator(translator.get());
        installed_.push_back(std::move(translator));
        return true;
    }
    // No candidate loaded, and the earlier translators are already removed, so Qt's texts stay
    // untranslated.
    return false;
}

}  // namespace vesk::shell
