// Link previews: the known services, reading pages and oEmbed answers, the body's
// charset, and finding a preview against the test's own servers with the kept
// answers, their bound and the time after which a link without one is asked again.

#include "embeds_fixture.h"

using namespace velan;
using namespace velan::test;

namespace {

// Checks link previews from the parts up to the whole. The first tests call the readers directly
// with text: which service a link belongs to, what a page or an oEmbed answer yields, and how
// bytes become characters. The EmbedsTest cases then go through Embeds::of against loopback
// servers, where those readers work together with fetching and keeping. Kept answers are shared by
// the whole process, so the fixture forgets them around each test, and a test that wants a second
// request must use a new link or move the clock.
QString serviceIdOf(const QString& link)
{
    const EmbedService* service = EmbedService::of(link);
    return service ? service->id : QStringLiteral("-");
}

TEST(EmbedServices, AHostBelongsToTheFirstServiceThatListsIt)
{
    // The list holds the edges of the match. music.youtube.com must come out as youtubemusic and
    // not as youtube, X.com shows that case does not count, notyoutube.com that the same last
    // letters are not enough, and spotify.com that listing open.spotify.com does not bring in its
    // parent.
    const QList<std::pair<const char*, const char*>> cases{
        {"https://music.youtube.com/watch?v=1", "youtubemusic"},
        {"https://www.youtube.com/watch?v=1", "youtube"},
        {"https://m.youtube.com/watch?v=1", "youtube"},
        {"https://youtu.be/1", "youtube"},
        {"https://open.spotify.com/track/1", "spotify"},
        {"https://mobile.twitter.com/a/status/1", "x"},
        {"https://X.com/a/status/1", "x"},
        {"https://artist.bandcamp.com/album/a", "bandcamp"},
        {"https://podcasts.apple.com/us/podcast/1", "applepodcasts"},
        {"https://www.apple.com/", "-"},
        {"https://notyoutube.com/watch", "-"},
        {"https://spotify.com/", "-"},
        {"not a link", "-"},
    };
    for (const auto& [link, id] : cases) EXPECT_EQ(serviceIdOf(QString::fromUtf8(link)), QString::fromUtf8(id)) << link;

    const QList<EmbedService>& services = embedServices();
    ASSERT_EQ(services.size(), 14);
    for (const EmbedService& service : services) {
        // Read as ARGB, the top byte is the alpha. A colour entered with its six digits alone
        // would give 0 here and be wholly transparent.
        EXPECT_EQ(service.colour >> 24, 0xffu) << service.id.toStdString();
        // An empty endpoint is allowed: such a service is known but has no oEmbed address to ask.
        EXPECT_TRUE(service.oembed.isEmpty() || service.oembed.startsWith(QLatin1String("https://")));
    }
}

TEST(EmbedServices, TheOEmbedRequestCarriesTheWholeLinkEscaped)
{
    const QString link = QStringLiteral("https://www.youtube.com/watch?v=a+b&t=1#x");
    // Each escape matters to the receiver: a bare "&" would make t=1 a parameter of the request
    // itself, a bare "#" would cut the rest off as a fragment, and "+" could be read as a space.
    EXPECT_EQ(EmbedService::of(link)->oembedRequest(link).toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.youtube.com/oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3Da%2Bb%26t%3D1%23x"
                             "&format=json"));
    const QString post = QStringLiteral("https://x.com/a/status/1");
    // The endpoint may be on another host than the link, and this one's own extra parameter comes
    // after the common two.
    EXPECT_EQ(EmbedService::of(post)->oembedRequest(post).toString(QUrl::FullyEncoded),
              QStringLiteral("https://publish.twitter.com/oembed?url=https%3A%2F%2Fx.com%2Fa%2Fstatus%2F1&format=json"
                             "&omit_script=1"));
    const QString song = QStringLiteral("https://music.apple.com/us/album/1");
    // Without an endpoint the request is an empty URL, not a null service.
    EXPECT_TRUE(EmbedService::of(song)->oembedRequest(song).isEmpty());
}

TEST(EmbedReading, APreviewIsShownForATitleOrAPictureAndNamesItsSource)
{
    Embed embed;
    embed.link = QStringLiteral("https://www.example.org/a");
    EXPECT_FALSE(embed.worthShowing());
    EXPECT_EQ(embed.source(), QStringLiteral("example.org"));
    // A title of blanks counts as no title, so the preview becomes worth showing only with the
    // picture set below.
    embed.title = QStringLiteral("  ");
    EXPECT_FALSE(embed.worthShowing());
    embed.picture = QStringLiteral("https://cdn.example.org/p.png");
    EXPECT_TRUE(embed.worthShowing());
    embed.siteName = QStringLiteral("Example");
    EXPECT_EQ(embed.source(), QStringLiteral("Example"));
    embed.service = EmbedService::of(QStringLiteral("https://vimeo.com/1"));
    EXPECT_EQ(embed.source(), QStringLiteral("Vimeo"));
}

// One page head and what must be read from it. An expected "" stands for a value that is absent,
// as the test turns an absent one into "" before comparing.
struct PageCase {
    const char* name;
    const char* head;
    const char* title;        // "" for none
    const char* description;  // "" for none
    const char* picture;      // "" for none
};

class EmbedPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(EmbedPageTest, ReadsTitleDescriptionAndPicture)
{
    const QString page = QStringLiteral("<html><head>") + QString::fromUtf8(GetParam().head) + QStringLiteral("</head></html>");
    // The link is the base for relative pictures: "/img/a.png" starts from the host, while "b.png"
    // replaces "page" and lands in /dir/.
    const Embed embed = Embeds::fromPage(QStringLiteral("https://site.test/dir/page"), page, nullptr);
    auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    EXPECT_EQ(text(embed.title), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(text(embed.description), QString::fromUtf8(GetParam().description));
    EXPECT_EQ(text(embed.picture), QString::fromUtf8(GetParam().picture));
}

// An og tag wins wherever it stands, and a blank one lets the next tag speak. In the last case one
// level of escaping comes off first, leaving "&lt;" and "&amp;"; the "&lt;" then becomes "<" while
// "&amp;" stays. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, EmbedPageTest,
    ::testing::Values(
        PageCase{"og_title_wins_over_an_earlier_twitter_title",
                 R"(<meta name="twitter:title" content="Tweet"><meta property="og:title" content="Open">)", "Open", "",
                 ""},
        PageCase{"title_tag_unescaped_and_collapsed", "<TITLE lang=en>  Tom &amp; Jerry\n\t again </TITLE>",
                 "Tom & Jerry again", "", ""},
        PageCase{"apostrophe_inside_double_quotes", R"(<meta property="og:title" content="Don't stop">)",
                 "Don't stop", "", ""},
        PageCase{"double_quote_inside_single_quotes", R"(<meta property='og:description' content='Say "hi"'>)", "",
                 "Say \"hi\"", ""},
        PageCase{"unmatched_quote_reads_nothing", R"(<meta property="og:title" content="Half'>)", "", "", ""},
        PageCase{"blank_content_goes_on_to_the_next_tag",
                 R"(<meta property="og:title" content="  "><meta property="og:title" content="Second">)", "Second", "",
                 ""},
        PageCase{"attribute_names_in_any_case_and_spacing",
                 R"(<META Content = "Shouted" PROPERTY = "OG:TITLE">)", "Shouted", "", ""},
        PageCase{"an_attribute_ending_in_content_is_not_content",
                 R"(<meta property="og:title" data-content="Wrong" content="Right">)", "Right", "", ""},
        PageCase{"description_order", R"(<meta name="twitter:description" content="T"><meta property="og:description" content="O">)",
                 "", "O", ""},
        PageCase{"relative_picture", R"(<meta property="og:image" content="/img/a.png">)", "", "",
                 "https://site.test/img/a.png"},
        PageCase{"picture_relative_to_the_page", R"(<meta property="og:image" content="b.png">)", "", "",
                 "https://site.test/dir/b.png"},
        PageCase{"absolute_picture_unchanged", R"(<meta name="twitter:image" content="http://cdn.test/c.png?x=1&amp;y=2">)",
                 "", "", "http://cdn.test/c.png?x=1&y=2"},
        PageCase{"entities_in_order", R"(<meta property="og:title" content="a &amp;lt; b &amp;amp; c">)",
                 "a < b &amp; c", "", ""}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(EmbedReading, OnlyTheStartOfAPageIsSearched)
{
    // The title opens 10 characters before the limit, so the searched part ends in "<title>Lat".
    // Without its closing tag that is not a title.
    const QString filler(Embeds::kPageChars - 10, u'x');
    const QString late = filler + QStringLiteral("<title>Late</title>");
    EXPECT_EQ(Embeds::fromPage(QStringLiteral("https://site.test/"), late, nullptr).title, std::nullopt);
    const QString early = QStringLiteral("<title>Early</title>") + filler + filler;
    EXPECT_EQ(Embeds::fromPage(QStringLiteral("https://site.test/"), early, nullptr).title, QStringLiteral("Early"));
}

TEST(EmbedReading, TagsThatCloseNothingAreSkipped)
{
    // Every opening reaches past the same long run to a "<" that closes nothing.
    const QString open = QStringLiteral("<meta <title ").repeated(7'000) + u'>' + QString(100'000, u'a') +
                         QStringLiteral("<b>");
    // 7,000 repeats of 13 characters and the long run put the real tags some 191,000 characters
    // in, still within the part searched. Going over the run anew from each of the 14,000 openings
    // would take about 1.4 billion steps.
    const Embed closed = Embeds::fromPage(
        QStringLiteral("https://site.test/"),
        open + QStringLiteral(R"(<meta property="og:description" content="Said"><title>Real</title>)"), nullptr);
    EXPECT_EQ(closed.title, QStringLiteral("Real"));
    EXPECT_EQ(closed.description, QStringLiteral("Said"));
    // The same text without the real tags: none of the many openings may be taken for a title or a
    // description.
    const Embed never = Embeds::fromPage(QStringLiteral("https://site.test/"), open, nullptr);
    EXPECT_EQ(never.title, std::nullopt);
    EXPECT_EQ(never.description, std::nullopt);
}

TEST(EmbedReading, TheSiteNameIsTakenAsTheMetaGivesIt)
{
    const Embed embed = Embeds::fromPage(QStringLiteral("https://site.test/"),
                                         QStringLiteral(R"(<meta name="application-name" content=" The  Site ">)"),
                                         nullptr);
    // Only the ends are trimmed; the two spaces inside stay, whereas a title has its white space
    // collapsed.
    EXPECT_EQ(embed.siteName, QStringLiteral("The  Site"));
}

TEST(EmbedReading, AnOEmbedHtmlGivesItsFirstParagraphAsText)
{
    // A tag leaves a space behind, which is why "world</a>&amp;co" gives "world &co" and not
    // "world&co". The surplus spaces are collapsed afterwards.
    EXPECT_EQ(Embeds::textOf(QStringLiteral("<blockquote><p lang=\"en\">Hello <a href=\"x\">world</a>&amp;co</p>"
                                            "<p>second</p></blockquote>")),
              QStringLiteral("Hello world &co"));
    EXPECT_EQ(Embeds::textOf(QStringLiteral("<div>No <b>paragraph</b></div>")), QStringLiteral("No paragraph"));
    EXPECT_EQ(Embeds::textOf(QStringLiteral("<p>never closed")), QStringLiteral("never closed"));
    // Brackets with nothing between them are no tag and stay in the text.
    EXPECT_EQ(Embeds::textOf(QStringLiteral("a <> b")), QStringLiteral("a <> b"));
    // An empty paragraph gives no value rather than an empty string, so a caller need only test
    // for absence.
    EXPECT_EQ(Embeds::textOf(QStringLiteral("<p></p>")), std::nullopt);
    EXPECT_EQ(Embeds::textOf(std::nullopt), std::nullopt);
    // Many openings without an end stay linear.
    EXPECT_EQ(Embeds::textOf(QStringLiteral("<p").repeated(50'000)).value_or(QString()).size(), 100'000);
}

TEST(EmbedReading, WhiteSpaceIsCollapsedAsTheWebSeesIt)
{
    // No-break, em and ideographic spaces count as white space too, at the ends as well as inside.
    EXPECT_EQ(Embeds::clean(QStringLiteral("\u00a0 a \u2003\n b\u3000")), QStringLiteral("a b"));
    EXPECT_EQ(Embeds::clean(QStringLiteral(" \t ")), std::nullopt);
    // Only one level of escaping is undone: "&amp;amp;" becomes "&amp;" and not a lone "&".
    EXPECT_EQ(Embeds::unescape(QStringLiteral("&quot;&#39;&#x27;&lt;&gt;&nbsp;&amp;amp;")), QStringLiteral("\"''<> &amp;"));
}

// The body holds raw bytes as a server would send them; the expected text is always written in
// UTF-8, so the two differ where the charset does.
struct CharsetCase {
    const char* name;
    QByteArray body;
    QByteArray contentType;
    const char* text;
};

class EmbedCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(EmbedCharsetTest, TheBodyIsReadInTheCharsetDeclared)
{
    EXPECT_EQ(Embeds::decode(GetParam().body, GetParam().contentType, true), QString::fromUtf8(GetParam().text));
}

// The cases fix the order: a byte order mark wins and is dropped from the text, then the answer's
// header, then the page's own meta, then UTF-8. Bytes 0x93 and 0x94 are curly quotes in
// windows-1252 but control characters in strict ISO-8859-1, so they show which table was used. The
// literal "a\xff" "b" is split because the escape would otherwise take the b as a further hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Charsets, EmbedCharsetTest,
    ::testing::Values(
        CharsetCase{"utf8_by_default", "caf\xc3\xa9", "text/html", "caf\xc3\xa9"},
        CharsetCase{"malformed_bytes_replaced", "a\xff" "b", "", "a\xef\xbf\xbd" "b"},
        CharsetCase{"from_the_answer", "\x93quoted\x94", "text/html; charset=windows-1252",
                    "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        CharsetCase{"latin1_label_reads_as_windows_1252", "\x93x\x94", "text/html;charset=\"ISO-8859-1\"",
                    "\xe2\x80\x9cx\xe2\x80\x9d"},
        CharsetCase{"from_the_page", "<meta charset=\"koi8-r\"><title>\xf0\xd2\xc9\xd7\xc5\xd4</title>", "text/html",
                    "<meta charset=\"koi8-r\"><title>\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82</title>"},
        CharsetCase{"from_the_pages_http_equiv",
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\xe9",
                    "",
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\xc3\xa9"},
        CharsetCase{"answer_before_page", "<meta charset=\"koi8-r\">\xc3\xa9", "text/html; charset=utf-8",
                    "<meta charset=\"koi8-r\">\xc3\xa9"},
        CharsetCase{"byte_order_mark_first", "\xef\xbb\xbf\xc3\xa9", "text/html; charset=windows-1252", "\xc3\xa9"},
        CharsetCase{"unknown_charset_reads_utf8", "\xc3\xa9", "text/html; charset=x-nothing", "\xc3\xa9"}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

TEST(EmbedReading, AnOEmbedAnswerIsAnObjectWithTextMembersOrItIsNotRead)
{
    // A null member reads like a missing one, and the number in "width" does no harm because it is
    // not among the members read as text.
    const OEmbedAnswer read = Embeds::readOEmbed(
        QStringLiteral(R"({"title":"T","author_name":null,"thumbnail_url":"https://i.test/t.jpg","width":480})"));
    EXPECT_TRUE(read.isObject);
    EXPECT_EQ(read.title, QStringLiteral("T"));
    EXPECT_EQ(read.authorName, std::nullopt);
    EXPECT_EQ(read.thumbnailUrl, QStringLiteral("https://i.test/t.jpg"));

    // Valid JSON of another shape does not throw; it is only marked as no object.
    EXPECT_FALSE(Embeds::readOEmbed(QStringLiteral("[1,2]")).isObject);
    // These throw instead: text that is not JSON, a number or a list where text belongs, 40 nested
    // lists, and an answer whose title alone fills kMostJsonBytes, so that the 12 characters
    // around it go over the limit.
    for (const QString& bad : {QStringLiteral("<html>"), QStringLiteral(R"({"title":7})"),
                               QStringLiteral(R"({"html":["p"]})"), QStringLiteral("[").repeated(40) + QStringLiteral("]").repeated(40),
                               QStringLiteral("{\"title\":\"") + QString(Embeds::kMostJsonBytes, u'x') + QStringLiteral("\"}")})
        EXPECT_THROW(Embeds::readOEmbed(bad), EmbedFormatError) << bad.left(40).toStdString();
}

// ---- finding previews

class EmbedsTest : public EmbedsFixture {};

TEST_F(EmbedsTest, APagesTitleDescriptionAndPictureMakeItsPreview)
{
    plain.serve(QStringLiteral("/article"), 200,
                page(R"(<meta property="og:title" content="A title"><meta property="og:description" content="What it says">)"
                     R"(<meta property="og:image" content="/cover.png"><meta property="og:site_name" content="The Site">)"));
    const Embeds::Answer answer = preview(QStringLiteral("http://site.test/article"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->title, QStringLiteral("A title"));
    EXPECT_EQ(answer->description, QStringLiteral("What it says"));
    // The relative address is resolved against the link, so it keeps the made-up name and shows
    // nothing of the loopback port.
    EXPECT_EQ(answer->picture, QStringLiteral("http://site.test/cover.png"));
    EXPECT_EQ(answer->source(), QStringLiteral("The Site"));
    EXPECT_EQ(answer->service, nullptr);
}

TEST_F(EmbedsTest, AKnownServiceIsAskedThroughItsOEmbedEndpoint)
{
    // Only the oEmbed path is given an answer; the watch page is not served, so the preview has to
    // come from here.
    secure.route(QStringLiteral("/oembed"), [](auto ex) {
        ex->reply(200, R"({"title":"A song video","author_name":" The  Band ","thumbnail_url":"https://cdn.test/t.jpg"})",
                  {"Content-Type: application/json"});
    });
    const QString link = QStringLiteral("https://www.youtube.com/watch?v=abc");
    // Asked with "others" off, which does not hold back a known service.
    const Embeds::Answer answer = preview(link, false);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->service->id, QStringLiteral("youtube"));
    EXPECT_EQ(answer->title, QStringLiteral("A song video"));
    // The author's name serves as the description, with its white space collapsed.
    EXPECT_EQ(answer->description, QStringLiteral("The Band"));
    EXPECT_EQ(answer->picture, QStringLiteral("https://cdn.test/t.jpg"));
    // A single request in all: neither the page nor the picture is fetched to make the preview,
    // which carries only the picture's address.
    ASSERT_EQ(secure.exchanges().size(), 1);
    EXPECT_EQ(secure.exchanges().front()->header("host"), "www.youtube.com");
    // Decoding the parameter must give the link back unchanged, its own "?" and "=" included.
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(secure.exchanges().front()->target()))).queryItemValue(
                  QStringLiteral("url"), QUrl::FullyDecoded),
              link);
}

TEST_F(EmbedsTest, AnOEmbedAnswerWithoutATitleTakesItsHtmlsFirstParagraph)
{
    secure.route(QStringLiteral("/oembed"), [](auto ex) {
        ex->reply(200, R"({"html":"<blockquote><p>Posted <b>words</b></p></blockquote>","author_name":"Someone"})");
    });
    const Embeds::Answer answer = preview(QStringLiteral("https://x.com/someone/status/1"));
    ASSERT_TRUE(answer);
    // The paragraph stands in for the missing title, and the author still goes to the description.
    EXPECT_EQ(answer->title, QStringLiteral("Posted words"));
    EXPECT_EQ(answer->description, QStringLiteral("Someone"));
}

TEST_F(EmbedsTest, AMissingOEmbedAnswerFallsBackToThePageButAnUnreadableOneEndsTheFetch)
{
    secure.serve(QStringLiteral("/oembed"), 404, "no");
    secure.serve(QStringLiteral("/watch"), 200, page("<title>From the page</title>"));
    const Embeds::Answer fallen = preview(QStringLiteral("https://www.youtube.com/watch?v=1"));
    ASSERT_TRUE(fallen);
    EXPECT_EQ(fallen->title, QStringLiteral("From the page"));
    // The fallback keeps the service, so the source is its name although the title came from the
    // page.
    EXPECT_EQ(fallen->source(), QStringLiteral("YouTube"));

    // Takes the place of the 404 above. The next request uses another link, since the preview of
    // the first is kept and would be returned without asking.
    secure.serve(QStringLiteral("/oembed"), 200, "<html>not json</html>");
    EXPECT_EQ(preview(QStringLiteral("https://www.youtube.com/watch?v=2")), std::nullopt);
    // Still the one request from the fallback: an answer that came but could not be read does not
    // lead on to the page.
    EXPECT_EQ(secure.count(QStringLiteral("/watch")), 1);
}

TEST_F(EmbedsTest, WithOthersOffOnlyKnownServicesAreAskedFor)
{
    plain.serve(QStringLiteral("/article"), 200, page("<title>Article</title>"));
    EXPECT_EQ(preview(QStringLiteral("http://site.test/article"), false), std::nullopt);
    EXPECT_TRUE(plain.targets().isEmpty());
    // A link passed over because of the setting leaves nothing behind, so it is not held as "no
    // preview" once the setting is turned on.
    EXPECT_FALSE(Embeds::isKept(QStringLiteral("http://site.test/article")));
}

TEST_F(EmbedsTest, TwoCardsAskingForOneLinkShareOneFetch)
{
    // Holding the exchange keeps the first fetch open, so the second call falls while it is under
    // way and not after its answer is kept.
    std::shared_ptr<TestHttp::Exchange> held;
    plain.route(QStringLiteral("/shared"), [&](auto ex) { held = ex; });
    const Future<Embeds::Answer> first = Embeds::of(QStringLiteral("http://site.test/shared"), true);
    const Future<Embeds::Answer> second = Embeds::of(QStringLiteral("http://site.test/shared"), true);
    // Both callers get the same future, not two that happen to end alike.
    EXPECT_TRUE(first.sameAs(second));
    waitUntil([&] { return bool(held); });
    held->reply(200, page("<title>Once</title>"));
    EXPECT_EQ(await(second)->title, QStringLiteral("Once"));
    EXPECT_EQ(plain.count(QStringLiteral("/shared")), 1);
}

TEST_F(EmbedsTest, APageWithNothingToShowOrAFailingOneGivesNoPreview)
{
    // Each way to fail ends as an empty answer, not as an exception: a blank title, an error
    // status even with a title in its body, a name that resolves to a private address, and a link
    // that is no valid URL.
    plain.serve(QStringLiteral("/bare"), 200, page("<title> </title>"));
    plain.serve(QStringLiteral("/gone"), 410, page("<title>Gone</title>"));
    EXPECT_EQ(preview(QStringLiteral("http://site.test/bare")), std::nullopt);
    EXPECT_EQ(preview(QStringLiteral("http://site.test/gone")), std::nullopt);
    EXPECT_EQ(preview(QStringLiteral("http://intranet.test/")), std::nullopt);
    EXPECT_EQ(preview(QStringLiteral("http://site.test/%%bad")), std::nullopt);
}

TEST_F(EmbedsTest, ALinkWithoutAPreviewIsAskedAgainAfterTenMinutesAndNotBefore)
{
    // Counts the requests that reach the server, which tells a kept answer from a new one with the
    // same outcome.
    int asked = 0;
    plain.route(QStringLiteral("/flaky"), [&](auto ex) {
        ++asked;
        if (asked == 1) ex->reply(503, "busy");
        else ex->reply(200, page("<title>Back</title>"));
    });
    const QString link = QStringLiteral("http://site.test/flaky");
    EXPECT_EQ(preview(link), std::nullopt);
    // One millisecond short of the limit the kept "none" is still returned. The single millisecond
    // added below reaches the limit exactly, and that is already enough to ask again.
    clock.advance(Embeds::kAskAgainMs - 1);
    EXPECT_EQ(preview(link), std::nullopt);
    EXPECT_EQ(asked, 1);
    clock.advance(1);
    const Embeds::Answer again = preview(link);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title, QStringLiteral("Back"));
    EXPECT_EQ(asked, 2);

    // A preview is kept for good.
    clock.advance(2 * Embeds::kAskAgainMs);
    EXPECT_TRUE(preview(link));
    EXPECT_EQ(asked, 2);
}

TEST_F(EmbedsTest, TheNewest512LinksAreKept)
{
    // Links that are refused at once: nothing is fetched, every answer is "none".
    for (int i = 0; i <= Embeds::kMostKept; ++i) preview(QStringLiteral("http://10.0.0.1/%1").arg(i));
    // The loop includes its upper bound, so 513 links were asked for, 0 to 512, and the oldest
    // one, 0, had to go.
    EXPECT_EQ(Embeds::keptCount(), Embeds::kMostKept);
    EXPECT_FALSE(Embeds::isKept(QStringLiteral("http://10.0.0.1/0")));
    EXPECT_TRUE(Embeds::isKept(QStringLiteral("http://10.0.0.1/1")));
    EXPECT_TRUE(Embeds::isKept(QStringLiteral("http://10.0.0.1/512")));

    // Asking keeps a link among the newest.
    preview(QStringLiteral("http://10.0.0.1/1"));
    // Before this the oldest was 1, but asking for it again moved it to the newest end. The new
    // link 513 therefore pushes out 2.
    preview(QStringLiteral("http://10.0.0.1/513"));
    EXPECT_TRUE(Embeds::isKept(QStringLiteral("http://10.0.0.1/1")));
    EXPECT_FALSE(Embeds::isKept(QStringLiteral("http://10.0.0.1/2")));
}

TEST_F(EmbedsTest, TwentyLinksFetchAtMostFourAtOnce)
{
    // Exchanges in order of arrival. They stay here after their reply, so the size counts every
    // request so far and not the open ones.
    QList<std::shared_ptr<TestHttp::Exchange>> held;
    plain.route(QStringLiteral("/many"), [&](auto ex) { held.append(ex); });
    QList<Future<Embeds::Answer>> answers;
    // The number in the query makes 20 different links, as equal ones would share a fetch, while
    // the path stays the same for the one route.
    for (int i = 0; i < 20; ++i) answers.append(Embeds::of(QStringLiteral("http://site.test/many?%1").arg(i), true));
    waitUntil([&] { return held.size() == 4; });
    // Lets a fifth request come in if one was sent; waiting for four alone would not notice it.
    drainEvents();
    EXPECT_EQ(held.size(), 4);
    int most = 0;
    for (int i = 0; i < 20; ++i) {
        // Request i may only be sent once an earlier reply has freed a place, so it has to arrive
        // before it can be answered.
        waitUntil([&] { return held.size() > i; });
        drainEvents();
        // The first i requests are already answered, so the difference is what is open now: with 7
        // arrived and i at 3, four are open.
        most = std::max(most, int(held.size()) - i);
        // "/many?" is 6 characters long, so the target "/many?7" gives the title "Page 7".
        held[i]->reply(200, page("<title>Page " + held[i]->target().mid(6) + "</title>"));
    }
    // Each link must get the page made for it, whatever the order in which the requests arrived.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(await(answers[i])->title, QStringLiteral("Page %1").arg(i));
    // Exactly 4, so the limit is reached as well as kept while places are freed and filled again.
    EXPECT_EQ(most, 4);
}

}  // namespace
