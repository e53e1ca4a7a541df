#pragma once
// Web links found in a message text.

#include <QList>
#include <QString>
#include <optional>

namespace velan {

class MessageLink {
public:
    MessageLink(qsizetype start, qsizetype end, QString url) : m_start(start), m_end(end), m_url(std::move(url)) {}

    // The span in the text (UTF-16 code units, end exclusive), trailing punctuation cut.
    qsizetype start() const { return m_start; }
    qsizetype end() const { return m_end; }
    // The address to open ("https://" in front of a link that begins with "www.").
    const QString& url() const { return m_url; }

    // A text from anyone may hold a hundred thousand links; a reader needs no more
    // than this many candidates of one text, and the rest stays plain text.
    static constexpr qsizetype kMostCandidates = 1000;

    // Every link in the text, in text order, among its first `kMostCandidates`
    // candidates. Linear in the text's length, whatever its shape.
    static QList<MessageLink> find(const QString& text);
    // The address to open for a candidate link, or nothing when it is no web address.
    static std::optional<QString> openable(const QString& candidate);

private:
    qsizetype m_start;
    qsizetype m_end;
    QString m_url;
};

}  // namespace velan
