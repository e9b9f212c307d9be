/*
 * Switches the language of Qt's own texts while the program runs. The language name is matched to
 * a QLocale language, the translator of the previous call is taken out, and a new one is installed
 * if a file for it is found. One static pointer remembers the installed translator between calls.
 * The application object must exist first; without it a call does nothing.
 */
#include "QtTranslation.h"

#include "shell/QtLook.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <optional>

namespace lumarsel {
namespace {

// The language named `name` in English ("German") or in itself ("Deutsch"),
// ignoring case.
std::optional<QLocale::Language> Language_Named(const QString& name) {
    // Starts one past AnyLanguage, which stands for no particular language; the first match wins.
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        if (QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) == 0 ||
            QLocale(language).nativeLanguageName().compare(name, Qt::CaseInsensitive) == 0)
            return language;
    }
    return std::nullopt;
}

} // namespace

void Load_Qt_Translation(const std::string& language_name) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // The translator is a child of the application and goes with it; the QPointer then turns null,
    // so a later call doesn't delete it a second time.
    static QPointer<QTranslator> installed;
    if (!installed.isNull()) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const std::optional<QLocale::Language> language = Language_Named(Q(language_name));
    // The old translator is already out here, so returning leaves Qt's built-in English.
    if (!language || *language == QLocale::English) return;
    auto* translator = new QTranslator(app);
    const QLocale locale(*language);
    for (const QString& folder : {QCoreApplication::applicationDirPath() + "/translations",
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        // For German the names tried include qtbase_de.qm; the first folder with a fitting file
        // ends the search.
        if (translator->load(locale, "qtbase", "_", folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return;
        }
    }
    delete translator;
}

} // namespace lumarsel
