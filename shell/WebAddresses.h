#pragma once

#include <QString>
#include <QUrl>

namespace vesk::shell {

// The project's own web pages, all under one base address.
inline constexpr const char* kWebBase = "https://www.veskplenmar.org/";

// "help", "help/de", "faq", "support", "about", "community"...
inline QUrl webAddress(const QString& page) { return QUrl(QString::fromLatin1(kWebBase) + page); }

}  // namespace vesk::shell
