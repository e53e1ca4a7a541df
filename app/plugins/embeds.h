#pragma once
// Link previews: the known services, one preview of a link, and how a preview is
// found: the known service's oEmbed answer, else the page itself with its title
// and meta tags. Answers are kept (the newest 512 links), and two cards asking for
// one link share one fetch; a link that gave no preview is asked again after ten
// minutes.

#include "plugins/link_fetch.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

struct EmbedService {
    QString id;
    QString name;           // shown as the card's source
    quint32 colour = 0;     // ARGB, opaque
    QStringList hosts;      // lower case, no leading "www."
    QString oembed;         // the oEmbed endpoint (https), or empty when only the pages are read
    QList<std::pair<QString, QString>> extra;  // further query pairs of the oEmbed request
    bool audio = false;     // the picture is 1.6 wide for each unit high
    bool video = false;     // the picture carries a play badge

    // The oEmbed request for a link: the endpoint with "url", "format" = "json" and the
    // extra pairs. Empty for a service without an endpoint.
    QUrl oembedRequest(const QString& link) const;

    // The service a link belongs to, by its host without a leading "www.", "m." or
    // "mobile."; the first in table order wins. Null for any other link.
    static const EmbedService* of(const QString& link);
};

// The 14 known services in table order.
const QList<EmbedService>& embedServices();

// An answer that cannot be read: JSON that is not JSON, a member of the wrong type.
class EmbedFormatError : public Error {
public:
    using Error::Error;
};

struct Embed {
    QString link;                          // as found in the message
    const EmbedService* service = nullptr;
    std::optional<QString> siteName;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> picture;        // an address

    // A title that is not blank, or a picture.
    bool worthShowing() const;
    // The service's name, the site's name, the link's host without "www.", or "".
    QString source() const;
};

// What an oEmbed answer holds of a preview.
struct OEmbedAnswer {
    bool isObject = false;                 // anything else falls through to the page
    std::optional<QString> title;
    std::optional<QString> html;
    std::optional<QString> authorName;
    std::optional<QString> thumbnailUrl;
};

class Embeds {
public:
    using Answer = std::optional<Embed>;

    static constexpr int kMostKept = 512;
    static constexpr qint64 kAskAgainMs = 10 * 60 * 1000;
    static constexpr qsizetype kPageChars = 200'000;     // of a page, only these are searched
    static constexpr int kMostJsonDepth = 32;
    static constexpr qsizetype kMostJsonBytes = 1 << 20;

    // The preview of a link. Without a service and with `others` off: none at once,
    // nothing fetched. A kept answer is shared; a kept "none" older than ten minutes
    // is asked for again.
    static Future<Answer> of(const QString& link, bool others);

    // How many links are kept, and forgetting them all (tests).
    static int keptCount();
    static bool isKept(const QString& link);
    static void forgetKept();

    // Reading pages and answers; none of these fail on any text.
    static Embed fromPage(const QString& link, const QString& page, const EmbedService* service);
    static std::optional<QString> meta(const QString& page, const QStringList& names);
    static QString unescape(QString text);
    static std::optional<QString> clean(const std::optional<QString>& text);
    static std::optional<QString> textOf(const std::optional<QString>& html);
    // The body as text: by a byte-order mark, else the charset the answer's type names,
    // else (for a page) the one the page declares, else UTF-8; malformed bytes replaced.
    static QString decode(const QByteArray& body, const QByteArray& contentType, bool page);
    // Fails with EmbedFormatError on text that is no JSON (or is nested too deep or too long) and on
    // a member among "title", "html", "author_name" and "thumbnail_url" that is neither
    // text nor absent.
    static OEmbedAnswer readOEmbed(const QString& text);

private:
    static QCoro::Task<Answer> find(QString link, const EmbedService* service);
};

}  // namespace velan
