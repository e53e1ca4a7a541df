// The known services and what a preview is read from: pages and oEmbed answers.
// Everything here takes any text: a page is searched only in its first 200,000
// characters, an oEmbed answer parsed within a length and a depth.

#include "plugins/embeds.h"
#include "velan/json_bounds.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace velan {

namespace {

// JavaScript's white space, which the collapsing of runs follows.
const QString kPageSpace = QStringLiteral(
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");

EmbedService pageService(QString id, QString name, quint32 rgb, QStringList hosts, bool audio, bool video,
                         QString oembed = {}, QList<std::pair<QString, QString>> extra = {})
{
    EmbedService s;
    s.id = std::move(id);
    s.name = std::move(name);
    // The table gives plain RGB; the top byte makes it opaque, so 0xFF0000 is stored as
    // 0xffFF0000.
    s.colour = 0xff000000u | rgb;
    s.hosts = std::move(hosts);
    s.oembed = std::move(oembed);
    s.extra = std::move(extra);
    s.audio = audio;
    s.video = video;
    return s;
}

QString pageHostOf(const QString& link)
{
    // Empty when the link has no host. That includes a link without a scheme, since QUrl reads
    // "name.tld/page" as a path.
    return QUrl(link, QUrl::TolerantMode).host().toLower();
}

// The first attribute value of a tag, either quote, the closing one matching.
std::optional<QString> pageAttribute(const QRegularExpression& pattern, const QString& tag)
{
    const QRegularExpressionMatch m = pattern.match(tag);
    if (!m.hasMatch()) return std::nullopt;
    // The patterns have one group for each kind of quote. The group that took no part starts at
    // -1, while a matched empty value has a real start, so content="" gives an empty text and not
    // the other group.
    return m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
}

// A tag without a content attribute keeps nullopt, apart from one whose content is empty; the
// lookup passes over both.
struct PageMetaTag {
    QString name;                   // lower case
    std::optional<QString> content;
};

QList<PageMetaTag> pageMetaTags(const QString& page)
{
    static const QRegularExpression tagRule(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // An attribute, not the end of another one's name ("data-name").
    static const QRegularExpression nameRule(
        QStringLiteral("(?<![\\w:-])(?:property|name)\\s*=\\s*(?:\"([^\"]+)\"|'([^']+)')"),
        QRegularExpression::CaseInsensitiveOption);
    // Unlike the name, the content may be empty here. A value in double quotes may hold single
    // ones and the other way round, so "it's" is read whole.
    static const QRegularExpression contentRule(QStringLiteral("(?<![\\w:-])content\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                                QRegularExpression::CaseInsensitiveOption);
    QList<PageMetaTag> tags;
    QRegularExpressionMatchIterator it = tagRule.globalMatch(page);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        const std::optional<QString> name = pageAttribute(nameRule, tag);
        // A tag with neither property nor name, such as a charset declaration, has nothing to be
        // looked up by.
        if (!name) continue;
        tags.append({name->toLower(), pageAttribute(contentRule, tag)});
    }
    return tags;
}

// The order of `names` decides, not the page's: for og:title before twitter:title, the first wins
// even when it stands later in the page. The names must be given in lower case, as the tags' names
// are stored.
std::optional<QString> pageMetaOf(const QList<PageMetaTag>& tags, const QStringList& names)
{
    for (const QString& name : names) {
        for (const PageMetaTag& tag : tags) {
            // A blank value does not end the search. An empty og:title falls through to a second
            // og:title, then to the next name.
            if (tag.name != name || !tag.content || tag.content->trimmed().isEmpty()) continue;
            return Embeds::unescape(tag.content->trimmed());
        }
    }
    return std::nullopt;
}

// A charset's label as the web reads it; empty for none.
QByteArray pageCharset(QByteArray label, bool fromPage)
{
    label = label.trimmed().toLower();
    if (label.isEmpty()) return {};
    static const QList<QByteArray> western{"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",
                                           "ascii", "us-ascii", "cp1252", "x-cp1252", "windows-1252"};
    // Web pages labelled Latin-1 or ASCII are read as windows-1252, which has curly quotes and the
    // euro sign where ISO-8859-1 has control codes.
    if (western.contains(label)) return "windows-1252";
    if (label == "utf8" || label == "unicode-1-1-utf-8") return "utf-8";
    // A page that says it is UTF-16 in its own bytes cannot be.
    if (fromPage && label.startsWith("utf-16")) return "utf-8";
    return label;
}

// The charset a page declares near its start, or empty.
QByteArray pageDeclaredCharset(const QByteArray& body)
{
    static const QRegularExpression rule(
        QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_:.+-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 turns each byte into one character, so the ASCII of the tag can be searched before
    // the real charset is known. Only the first 1,024 bytes are looked at.
    const QRegularExpressionMatch m = rule.match(QString::fromLatin1(body.left(1024)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

QByteArray pageTypeCharset(const QByteArray& contentType)
{
    // The value ends at a quote, a semicolon or white space: `text/html; charset="utf-8"; x=y`
    // gives utf-8.
    static const QRegularExpression rule(QStringLiteral("charset\\s*=\\s*[\"']?([^\"';\\s]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = rule.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

std::optional<QString> pageJsonText(const nlohmann::ordered_json& object, const char* key)
{
    // A missing key and an explicit null mean the same, no text. A number, list or object under
    // the key throws instead, which ends the reading of the whole answer.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw EmbedFormatError(QStringLiteral("\"%1\" in the answer is not text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// ---- services

const QList<EmbedService>& embedServices()
{
    // The order matters, because the lookup takes the first match: "music.youtube.com" also ends
    // in ".youtube.com", so YouTube Music must stand before YouTube. The list is built once and
    // never changed, so pointers to its entries stay valid while previews hold them.
    static const QList<EmbedService> services = [] {
        const QString youtube = QStringLiteral("https://www.youtube.com/oembed");
        return QList<EmbedService>{
            pageService(QStringLiteral("youtubemusic"), QStringLiteral("YouTube Music"), 0xFF0000,
                        {QStringLiteral("music.youtube.com")}, true, true, youtube),
            pageService(QStringLiteral("youtube"), QStringLiteral("YouTube"), 0xFF0000,
                        {QStringLiteral("youtube.com"), QStringLiteral("youtu.be")}, false, true, youtube),
            pageService(QStringLiteral("spotify"), QStringLiteral("Spotify"), 0x1DB954,
                        {QStringLiteral("open.spotify.com"), QStringLiteral("spotify.link")}, true, false,
                        QStringLiteral("https://open.spotify.com/oembed")),
            pageService(QStringLiteral("applemusic"), QStringLiteral("Apple Music"), 0xFA243C,
                        {QStringLiteral("music.apple.com")}, true, false),
            pageService(QStringLiteral("applepodcasts"), QStringLiteral("Apple Podcasts"), 0x9933CC,
                        {QStringLiteral("podcasts.apple.com")}, true, false),
            pageService(QStringLiteral("soundcloud"), QStringLiteral("SoundCloud"), 0xFF5500,
                        {QStringLiteral("soundcloud.com"), QStringLiteral("on.soundcloud.com")}, true, false,
                        QStringLiteral("https://soundcloud.com/oembed")),
            pageService(QStringLiteral("vimeo"), QStringLiteral("Vimeo"), 0x1AB7EA, {QStringLiteral("vimeo.com")}, false,
                        true, QStringLiteral("https://vimeo.com/api/oembed.json")),
            pageService(QStringLiteral("tiktok"), QStringLiteral("TikTok"), 0x111111,
                        {QStringLiteral("tiktok.com"), QStringLiteral("vm.tiktok.com")}, false, true,
                        QStringLiteral("https://www.tiktok.com/oembed")),
            pageService(QStringLiteral("x"), QStringLiteral("X"), 0x111111,
                        {QStringLiteral("x.com"), QStringLiteral("twitter.com")}, false, false,
                        QStringLiteral("https://publish.twitter.com/oembed"),
                        {{QStringLiteral("omit_script"), QStringLiteral("1")}}),
            pageService(QStringLiteral("reddit"), QStringLiteral("Reddit"), 0xFF4500,
                        {QStringLiteral("reddit.com"), QStringLiteral("redd.it")}, false, false,
                        QStringLiteral("https://www.reddit.com/oembed")),
            pageService(QStringLiteral("instagram"), QStringLiteral("Instagram"), 0xE4405F,
                        {QStringLiteral("instagram.com")}, false, false),
            pageService(QStringLiteral("twitch"), QStringLiteral("Twitch"), 0x9146FF, {QStringLiteral("twitch.tv")},
                        false, true),
            pageService(QStringLiteral("bandcamp"), QStringLiteral("Bandcamp"), 0x408294,
                        {QStringLiteral("bandcamp.com")}, true, false),
            pageService(QStringLiteral("pinterest"), QStringLiteral("Pinterest"), 0xBD081C,
                        {QStringLiteral("pinterest.com"), QStringLiteral("pin.it")}, false, false),
        };
    }();
    return services;
}

QUrl EmbedService::oembedRequest(const QString& link) const
{
    // An empty address means the service has no oEmbed endpoint, and the caller gets an empty URL.
    if (oembed.isEmpty()) return {};
    // Every byte of the link is escaped, "+" and "&" included.
    QByteArray query = "url=" + QUrl::toPercentEncoding(link) + "&format=json";
    // The service's own parameters follow the common ones; for X this adds "&omit_script=1".
    for (const auto& [key, value] : extra)
        query += '&' + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    QUrl url(oembed);
    // The query is already escaped, so it is set in strict mode, without QUrl's repairs. A link's
    // "a?b=1&c=2" travels as "a%3Fb%3D1%26c%3D2" and cannot be taken for parameters of the
    // request.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// Gives a pointer into the static list, which the caller must not delete, or null for an invalid
// link, one without a host and an unknown host.
const EmbedService* EmbedService::of(const QString& link)
{
    static const QRegularExpression prefix(QStringLiteral("^(?:www|m|mobile)\\."));
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid()) return nullptr;
    QString host = url.host().toLower();
    host.remove(prefix);
    if (host.isEmpty()) return nullptr;
    for (const EmbedService& service : embedServices()) {
        for (const QString& listed : service.hosts) {
            // The dot keeps the match on whole labels: a subdomain of "bandcamp.com" belongs to
            // Bandcamp, but "netflix.com" is not taken for "x.com".
            if (host == listed || host.endsWith(u'.' + listed)) return &service;
        }
    }
    return nullptr;
}

// ---- a preview

bool Embed::worthShowing() const
{
    // A description alone is not enough: a card needs a title that is not blank or a picture's
    // address.
    return (title && !title->trimmed().isEmpty()) || (picture && !picture->isEmpty());
}

QString Embed::source() const
{
    // A known service's name goes before what the page calls itself. The host is the last resort
    // and may be empty when the link has none.
    if (service) return service->name;
    if (siteName) return *siteName;
    QString host = pageHostOf(link);
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    return host;
}

// ---- reading

QString Embeds::unescape(QString text)
{
    // Works on its own copy of the text. Just the entities listed here are replaced, and in this
    // exact spelling; others, such as "&eacute;", stay as they are.
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&#x27;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Becomes an ordinary space, not U+00A0.
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return text;
}

std::optional<QString> Embeds::clean(const std::optional<QString>& text)
{
    static const QRegularExpression runs(kPageSpace + u'+');
    if (!text) return std::nullopt;
    QString out = *text;
    // Runs are replaced before the trim, because U+FEFF is in the pattern but is not white space
    // to trimmed(); as a space it goes too. " a \n\t b " ends as "a b".
    out.replace(runs, QStringLiteral(" "));
    out = out.trimmed();
    // Blank text becomes nullopt, so callers have one case for "nothing there".
    if (out.isEmpty()) return std::nullopt;
    return out;
}

std::optional<QString> Embeds::textOf(const std::optional<QString>& html)
{
    if (!html) return std::nullopt;
    // The first paragraph, as "<p[^>]*>(.*?)</p>" finds it, in one pass: a later
    // opening tag cannot find a closing one that the first could not.
    QString text = *html;
    // The search is case-sensitive, and the "<p" need not be a whole tag name: "<pre>" counts as
    // an opening too, as it does in the pattern.
    const qsizetype open = html->indexOf(QLatin1String("<p"));
    if (open >= 0) {
        const qsizetype openEnd = html->indexOf(u'>', open + 2);
        if (openEnd >= 0) {
            const qsizetype close = html->indexOf(QLatin1String("</p>"), openEnd + 1);
            if (close >= 0) text = html->mid(openEnd + 1, close - openEnd - 1);
        }
    }
    // Every tag ("<[^>]+>") becomes a space.
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            const qsizetype end = text.indexOf(u'>', i + 1);
            // No ">" follows, so no later "<" can be a tag either. The rest is kept as text and
            // the loop ends, which also spares a search to the end for each further "<".
            if (end < 0) {
                out += QStringView(text).mid(i);
                break;
            }
            // "<>" holds nothing between its brackets, so it is no tag: the "<" is copied below as
            // an ordinary character.
            if (end > i + 1) {
                // A space and not nothing, so words parted only by a tag stay apart: "Hi<br>there"
                // gives "Hi there". Surplus spaces are collapsed at the end.
                out += u' ';
                i = end + 1;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    // Entities are decoded after the tags are gone. Otherwise an escaped "&lt;b&gt;", which is
    // text, would turn into a tag and be removed.
    return clean(unescape(out));
}

std::optional<QString> Embeds::meta(const QString& page, const QStringList& names)
{
    // Parses the tags anew at each call; fromPage() collects them once and looks up several names
    // in the same list.
    return pageMetaOf(pageMetaTags(page.left(kPageChars)), names);
}

Embed Embeds::fromPage(const QString& link, const QString& whole, const EmbedService* service)
{
    static const QRegularExpression titleRule(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Cut before any pattern runs, which bounds the work on a huge page. A tag that crosses the
    // cut is not found.
    const QString page = whole.left(kPageChars);
    const QList<PageMetaTag> tags = pageMetaTags(page);

    std::optional<QString> titleTag;
    const QRegularExpressionMatch titleMatch = titleRule.match(page);
    if (titleMatch.hasMatch()) titleTag = titleMatch.captured(1);

    std::optional<QString> picture =
        pageMetaOf(tags, {QStringLiteral("og:image"), QStringLiteral("og:image:url"), QStringLiteral("twitter:image"),
                          QStringLiteral("twitter:image:src")});
    // A relative address is resolved against the link: on a page at "/post/1", "/img/x.png" stays
    // at the root and "img/x.png" becomes "/post/img/x.png". One starting with "//" takes the
    // link's scheme. When nothing valid results, there is no picture.
    if (picture && !picture->startsWith(QLatin1String("http"))) {
        const QUrl resolved = QUrl(link, QUrl::TolerantMode).resolved(QUrl(*picture, QUrl::TolerantMode));
        picture = resolved.isValid() ? std::optional<QString>(resolved.toString(QUrl::FullyEncoded)) : std::nullopt;
    }

    Embed embed;
    embed.link = link;
    embed.service = service;
    embed.siteName = pageMetaOf(tags, {QStringLiteral("og:site_name"), QStringLiteral("application-name")});
    std::optional<QString> title = pageMetaOf(tags, {QStringLiteral("og:title"), QStringLiteral("twitter:title")});
    // The title element is the fallback when neither meta title has text. It is unescaped here
    // because it comes raw from the page, while pageMetaOf() has already unescaped its values.
    if (!title && titleTag) title = unescape(*titleTag);
    embed.title = clean(title);
    // Tried in this order, so a musician's description goes before the general one.
    embed.description = clean(pageMetaOf(tags, {QStringLiteral("music:musician_description"),
                                                QStringLiteral("og:description"),
                                                QStringLiteral("twitter:description")}));
    embed.picture = picture;
    return embed;
}

QString Embeds::decode(const QByteArray& body, const QByteArray& contentType, bool page)
{
    QByteArray charset;
    QByteArray bytes = body;
    // A byte order mark outranks both the header and the page's own declaration. Its bytes are
    // removed, so they do not turn up as a character at the start of the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        charset = "utf-8";
        bytes.remove(0, 3);
    } else if (bytes.startsWith("\xFE\xFF")) {
        charset = "utf-16be";
        bytes.remove(0, 2);
    } else if (bytes.startsWith("\xFF\xFE")) {
        charset = "utf-16le";
        bytes.remove(0, 2);
    } else {
        // Without a mark the header's charset counts first, then, for a page only, the one
        // declared in its first bytes. With neither, the text is read as UTF-8.
        charset = pageCharset(pageTypeCharset(contentType), false);
        if (charset.isEmpty() && page) charset = pageCharset(pageDeclaredCharset(bytes), true);
    }
    QStringDecoder decoder(charset.isEmpty() ? QByteArrayLiteral("utf-8").constData() : charset.constData());
    // A label Qt has no decoder for falls back to UTF-8, so an odd charset may garble letters but
    // still gives a text.
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

OEmbedAnswer Embeds::readOEmbed(const QString& text)
{
    // The length is bounded in UTF-8 bytes, not characters, since the text is converted first.
    const std::optional<nlohmann::ordered_json> parsed = json::parse(text.toUtf8(), {kMostJsonBytes, kMostJsonDepth});
    if (!parsed) throw EmbedFormatError(QStringLiteral("the answer is not JSON within its bounds"));
    const nlohmann::ordered_json& value = *parsed;
    OEmbedAnswer answer;
    // Valid JSON of another kind, such as a list, is no error: the answer goes back before
    // isObject is set, with no fields read.
    if (!value.is_object()) return answer;
    answer.isObject = true;
    // Each field may be absent, but one of the wrong type throws: {"title": 5} fails as a whole
    // and gives no partial answer.
    answer.title = pageJsonText(value, "title");
    answer.html = pageJsonText(value, "html");
    answer.authorName = pageJsonText(value, "author_name");
    answer.thumbnailUrl = pageJsonText(value, "thumbnail_url");
    return answer;
}

}  // namespace velan
