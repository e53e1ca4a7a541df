#include "core/message_link.h"

#include <QRegularExpression>
#include <QUrl>

namespace velan {

namespace {

// Brackets close a link's text only when the link itself did not open them:
// `opened` is where the span first opens a bracket of that kind, so a text of
// many closing brackets is cut in one pass instead of searched again for each.
struct LinkOpeners {
    qsizetype round = -1;
    qsizetype square = -1;
    qsizetype curly = -1;
};

LinkOpeners firstOpeners(QStringView span, qsizetype start)
{
    LinkOpeners at;
    const qsizetype round = span.indexOf(QLatin1Char('('));
    const qsizetype square = span.indexOf(QLatin1Char('['));
    const qsizetype curly = span.indexOf(QLatin1Char('{'));
    at.round = round < 0 ? -1 : start + round;
    at.square = square < 0 ? -1 : start + square;
    at.curly = curly < 0 ? -1 : start + curly;
    return at;
}

// Whether the last character of the span [.., last] is cut; `last` is its place in the text.
bool cutsAtEnd(QChar c, qsizetype last, const LinkOpeners& opened)
{
    const auto openedBefore = [last](qsizetype at) { return at >= 0 && at < last; };
    switch (c.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '\'':
    case '"':
        return true;
    case ')': return !openedBefore(opened.round);
    case ']': return !openedBefore(opened.square);
    case '}': return !openedBefore(opened.curly);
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
    for (qsizetype candidates = 0; candidates < kMostCandidates && it.hasNext(); ++candidates) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(0);
        qsizetype end = match.capturedEnd(0);
        const LinkOpeners opened = firstOpeners(QStringView(text).mid(start, end - start), start);
        while (end > start && cutsAtEnd(text.at(end - 1), end - 1, opened)) --end;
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
