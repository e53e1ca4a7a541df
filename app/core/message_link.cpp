#include "core/message_link.h"

#include <QRegularExpression>
#include <QUrl>

namespace velan {

namespace {

// Brackets close a link's text only when the link itself did not open them.
bool cutsAtEnd(QChar last, QStringView rest)
{
    switch (last.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '\'':
    case '"':
        return true;
    case ')':
        return !rest.contains(QLatin1Char('('));
    case ']':
        return !rest.contains(QLatin1Char('['));
    case '}':
        return !rest.contains(QLatin1Char('{'));
    default:
        return false;
    }
}

}  // namespace

QList<MessageLink> MessageLink::find(const QString& text)
{
    // Unicode white space ends a link, as it would for a reader.
    static const QRegularExpression pattern(QStringLiteral("(https?://[^\\s\\x{FEFF}]+|www\\.[^\\s\\x{FEFF}]+)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    QList<MessageLink> links;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(0);
        qsizetype end = match.capturedEnd(0);
        while (end > start) {
            const QStringView rest = QStringView(text).mid(start, end - 1 - start);
            if (!cutsAtEnd(text.at(end - 1), rest)) break;
            --end;
        }
        if (const auto url = openable(text.mid(start, end - start))) links.append(MessageLink(start, end, *url));
    }
    return links;
}

std::optional<QString> MessageLink::openable(const QString& candidate)
{
    QString address = candidate;
    if (address.toLower().startsWith(QLatin1String("www."))) address.prepend(QStringLiteral("https://"));
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    const QStringList labels = url.host().split(QLatin1Char('.'));
    if (labels.size() < 2) return std::nullopt;
    for (const QString& label : labels)
        if (label.isEmpty()) return std::nullopt;
    return address;
}

}  // namespace velan
