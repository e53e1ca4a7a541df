#include "chat/accent_sheets.h"

#include "shell/kit/settings_styles.h"

#include <QFile>

namespace velan {

const QStringList& AccentSheets::sheetNames()
{
    static const QStringList names{QStringLiteral("packages/verrin/assets/css/tokens.css"),
                                   QStringLiteral("assets/css/ink.css"), QStringLiteral("assets/css/app.css")};
    return names;
}

AccentSheets::AccentSheets(QStringList texts, std::shared_ptr<verrin::TokenSheet> base)
    : m_texts(std::move(texts)), m_base(std::move(base))
{}

std::shared_ptr<AccentSheets> AccentSheets::load(const QString& root)
{
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    QStringList texts;
    for (const QString& name : sheetNames()) {
        QFile file(prefix + name);
        if (!file.open(QIODevice::ReadOnly)) throw SheetMissing(name);
        texts.append(QString::fromUtf8(file.readAll()));
    }
    auto base = verrin::TokenSheet::parseAll(texts);
    return std::shared_ptr<AccentSheets>(new AccentSheets(std::move(texts), std::move(base)));
}

std::shared_ptr<verrin::TokenSheet> AccentSheets::sheetFor(const std::optional<QString>& accentCss)
{
    if (!accentCss) return m_base;
    if (!m_lastSheet || m_lastCss != accentCss) {
        m_lastCss = accentCss;
        m_lastSheet = verrin::TokenSheet::parseAll(m_texts + QStringList{*accentCss});
        installSettingsStyles(m_lastSheet);
    }
    return m_lastSheet;
}

}  // namespace velan
