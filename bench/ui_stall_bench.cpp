// The UI thread while something from outside arrives: for each input that reaches
// App without a click (a message text, a picture part, a contact photo, a link
// preview's page and its picture, a voice room packet), the longest stall of the
// event loop while the program takes the worst case of that input, seen by a
// probe that asks the loop for a turn every millisecond. The floor is the same
// work on a benign input of that kind. The figure is the stall (manual time).
// Each input takes the program's whole path: a text is folded, classified, laid
// out and painted in the thread; a preview's page and picture are fetched from a
// server on loopback; a voice packet crosses the tests' hub to a call in the room.

#include "bench_support.h"
#include "chat/accent_sheets.h"
#include "chat/avatar_photos.h"
#include "chat/effects.h"
#include "chat/list/conversation_row.h"
#include "chat/thread_rows.h"
#include "chat/view/message_pictures.h"
#include "chat/view/message_view.h"
#include "core/message_link.h"
#include "core/net/hub_carrier.h"
#include "core/net/net_crypto.h"
#include "core/plain.h"
#include "core/reactions.h"
#include "desk_channels.h"
#include "plugins/embed_card.h"
#include "plugins/embed_pictures.h"
#include "plugins/embeds.h"
#include "plugins/embeds_plugin.h"
#include "plugins/link_fetch.h"
#include "tokens/view/theme.h"
#include "velan/app_entry.h"
#include "velan/method_channel.h"
#include "velan/outside_pictures.h"
#include "voice/voice_session.h"

#ifdef VELAN_BENCH_TEST_PEERS
#include "fake_media.h"
#include "test_http.h"
#include "test_hub.h"
#include "voice/hub_voice_route.h"
#include "voice/voice_channel.h"
#endif

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace velan;

// The longest gap between turns of the event loop while `work` runs and until
// `done` holds; the work is started from the loop, as an arrival would be.
double uiLongestStall(const std::function<void()>& work, const std::function<bool()>& done,
                      const std::function<void()>& tick = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        // What the window draws meanwhile counts in the next gap.
        if (tick) tick();
    });
    probe.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        last = clock.nsecsElapsed();
        work();
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        started = true;
    });
    while (!started || !done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more turn of the probe after the answer came, for a stall at its very end.
    const qint64 end = clock.nsecsElapsed();
    while (clock.nsecsElapsed() - end < 3'000'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(longest) / 1e9;
}

// ---- message texts

QString uiRepeated(const QString& head, const QString& unit, qsizetype length)
{
    QString out = head;
    out.reserve(length);
    while (out.size() + unit.size() <= length) out += unit;
    return out;
}

constexpr qsizetype kUiTextLength = 1 << 20;

// The shapes a finder or classifier could be made to scan again and again.
const QList<QString>& uiHostileTexts()
{
    static const QList<QString> texts{
        uiRepeated(QStringLiteral("see https://example.com/"), QStringLiteral(")"), kUiTextLength),
        uiRepeated(QStringLiteral("see https://example.com/"), QStringLiteral(")]}.,"), kUiTextLength),
        uiRepeated(QStringLiteral("a"), QString(QChar(0x0301)), kUiTextLength),
        uiRepeated({}, QString(QChar(0x202E)) + QChar(0x05D0) + QChar(0x200F), kUiTextLength),
        uiRepeated({}, QStringLiteral("0123456789"), kUiTextLength),
        uiRepeated({}, QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F3FD\uFE0F"), kUiTextLength),
        uiRepeated({}, QStringLiteral(u"\U0001F602"), kUiTextLength),
        uiRepeated({}, QStringLiteral("https://"), kUiTextLength),
        uiRepeated({}, QStringLiteral("https://a.bc "), kUiTextLength),
        uiRepeated({}, QStringLiteral("www.a.b "), kUiTextLength),
        uiRepeated(QStringLiteral("Loved "), QString(QChar(0x201C)), kUiTextLength),
        uiRepeated({}, QStringLiteral("(sent with "), kUiTextLength),
    };
    return texts;
}

const QString& uiBenignText()
{
    static const QString text = uiRepeated({}, QStringLiteral("See you at the station at seven, bring the map. "),
                                           kUiTextLength);
    return text;
}

Message uiMessage(qint64 id, const QString& body)
{
    return Message::from(QVariantMap{{QStringLiteral("id"), id},
                                     {QStringLiteral("kind"), QStringLiteral("sms")},
                                     {QStringLiteral("address"), QStringLiteral("+15550101")},
                                     {QStringLiteral("body"), body},
                                     {QStringLiteral("date"), qint64(1'700'000'000'000) + id},
                                     {QStringLiteral("outgoing"), false}});
}

// The thread on screen: a message view at a window's size, with the accent's look.
struct UiThreadView {
    QWidget window;
    MessagePictures pictures{[](qint64) { return ready<std::optional<QByteArray>>(std::nullopt); }};
    MessageView* view;
    QImage canvas;

    UiThreadView()
    {
        static const auto sheets = AccentSheets::load();
        new verrin::VerrinTheme(&window, std::shared_ptr<const verrin::TokenSheet>(sheets->base()),
                                {{"platform", "desktop"}, {"theme", "light"}});
        view = new MessageView(&window, &pictures);
        window.resize(480, 800);
        view->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
        view->ensurePolished();
        canvas = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    static UiThreadView& shared()
    {
        static auto* one = new UiThreadView();  // lives for the run
        return *one;
    }
};

// What the thread and the list do with a message that arrives: the page folded,
// its links found, its effect read, its rows built, laid out at the bottom of the
// view and painted; and its conversation's row in the list, with the text as its
// line, laid out and painted.
void uiTakeText(const QString& text)
{
    QList<Message> page;
    for (qint64 id = 1; id <= 49; ++id) page.prepend(uiMessage(id, QStringLiteral("message %1").arg(id)));
    page.prepend(uiMessage(50, text));
    const EditFold edits = foldCorrections(page);
    const Folded folded = foldReactions(edits.visible);
    benchmark::DoNotOptimize(MessageLink::find(text));
    benchmark::DoNotOptimize(EmbedsPlugin::linksOf(text));
    benchmark::DoNotOptimize(sentWith(text));
    benchmark::DoNotOptimize(effectFor(text));
    benchmark::DoNotOptimize(emojiOnly(text.left(24)));
    benchmark::DoNotOptimize(reactionSnippet(text));

    ThreadRowFacts facts;
    facts.messages = folded.visible;
    facts.reactions = folded.reactions;
    facts.people = {Person(QStringLiteral("+15550101"), QStringLiteral("Ann"))};
    for (const Person& p : facts.people) facts.senders.insert(p.address(), p);
    facts.corrected = edits.matched;
    facts.can = ThreadAbilities{true, true, true};
    UiThreadView& thread = UiThreadView::shared();
    thread.view->setRows(ThreadRows::build(facts));
    thread.canvas.fill(Qt::white);
    QPainter painter(&thread.canvas);
    thread.view->paintRows(painter, QRectF(thread.canvas.rect()));

    ConversationRowElement row(Conversation::from(
        QVariantMap{{QStringLiteral("id"), 1},
                    {QStringLiteral("date"), qint64(1'700'000'000'050)},
                    {QStringLiteral("snippet"), text},
                    {QStringLiteral("people"),
                     QVariantList{QVariantMap{{QStringLiteral("address"), QStringLiteral("+15550101")}}}}}));
    row.setStyle(*verrin::VerrinTheme::of(&thread.window));
    row.layout(420);
    row.paint(painter, QPointF(0, 0));
}

void BM_UiStallText(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    for (auto _ : state) {
        double longest = 0;
        const QList<QString> texts = hostile ? uiHostileTexts() : QList<QString>{uiBenignText()};
        for (const QString& text : texts)
            longest = std::max(longest, uiLongestStall([&] { uiTakeText(text); }, [] { return true; }));
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallText)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- pictures

QByteArray uiEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The worst of what could be sent as a picture: a vector drawing of 60,000
// translucent circles, and a PNG of 16384 × 2441 pixels (under the pixel limits).
const QList<QByteArray>& uiHostilePictures()
{
    static const QList<QByteArray> pictures = [] {
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">";
        for (int i = 0; i < 60'000; ++i)
            svg += QByteArray("<circle cx=\"") + QByteArray::number(i % 4000) + "\" cy=\""
                   + QByteArray::number((i * 7) % 4000) + "\" r=\"900\" fill=\"#f00\" fill-opacity=\"0.1\"/>";
        svg += "</svg>";
        QImage wide(16384, 2441, QImage::Format_RGB32);
        wide.fill(QColor(30, 90, 160));
        QPainter painter(&wide);
        for (int x = 0; x < wide.width(); x += 97) painter.fillRect(x, 0, 40, wide.height(), QColor(200, 40, 40));
        painter.end();
        return QList<QByteArray>{svg, uiEncoded(wide, "png")};
    }();
    return pictures;
}

const QByteArray& uiBenignPicture()
{
    static const QByteArray bytes = [] {
        QImage photo(1200, 900, QImage::Format_RGB32);
        photo.fill(QColor(30, 90, 160));
        return uiEncoded(photo, "jpeg");
    }();
    return bytes;
}

QList<QByteArray> uiPictures(bool hostile)
{
    return hostile ? uiHostilePictures() : QList<QByteArray>{uiBenignPicture()};
}

// A picture part of a message, as the thread asks for it.
void BM_UiStallPicturePart(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    for (auto _ : state) {
        double longest = 0;
        for (const QByteArray& bytes : uiPictures(hostile)) {
            MessagePictures pictures([bytes](qint64) { return ready<std::optional<QByteArray>>(bytes); });
            bool done = false;
            QObject::connect(&pictures, &MessagePictures::changed, [&] { done = true; });
            longest = std::max(longest, uiLongestStall([&] { pictures.picture(1, QSize(480, 360), PictureFit::cover); },
                                                       [&] { return done; }));
        }
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallPicturePart)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A contact photo, as the list and the thread ask for it.
void BM_UiStallContactPhoto(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    for (auto _ : state) {
        double longest = 0;
        for (const QByteArray& bytes : uiPictures(hostile)) {
            AvatarPhotos photos([bytes](const QString&) { return ready<std::optional<QByteArray>>(bytes); });
            bool done = false;
            QObject::connect(&photos, &AvatarPhotos::changed, [&] { done = true; });
            longest = std::max(longest, uiLongestStall([&] { photos.photo(QStringLiteral("content://photo/1"), 96); },
                                                       [&] { return done; }));
        }
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallContactPhoto)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the window painting while large pictures come in

// A frame of a window's size as the UI thread draws it: a translucent fill over the whole of it, which
// Qt's raster engine splits over Qt's global pool and waits for, and the open thread's rows over it.
struct UiWindowFrame {
    QImage canvas{1200, 900, QImage::Format_ARGB32_Premultiplied};

    void paint(const std::function<void(QPainter&)>& over)
    {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.fillRect(canvas.rect(), QColor(20, 40, 200, 60));
        over(painter);
    }
};

// A QuickTime file of one Motion-JPEG frame, made here: the frame's JPEG, and the size the file declares.
QByteArray uiQuickTime(const QByteArray& jpeg, QSize declared)
{
    const auto be32 = [](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        return QByteArray(b, 4);
    };
    const auto be16 = [](quint16 v) {
        char b[2];
        qToBigEndian(v, b);
        return QByteArray(b, 2);
    };
    const auto box = [&](const char* type, const QByteArray& body) {
        return be32(quint32(8 + body.size())) + type + body;
    };
    const QByteArray unity = be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0) + be32(0)
                             + be32(0x40000000);
    const quint32 duration = 1000;
    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + be32(0x200) + "qt  ");
    const QByteArray mdat = box("mdat", jpeg);
    const quint32 offset = quint32(ftyp.size() + 8);
    const QByteArray mvhd = box("mvhd", be32(0) + be32(0) + be32(0) + be32(1000) + be32(duration) + be32(0x10000)
                                            + be16(0x100) + QByteArray(10, '\0') + unity + QByteArray(24, '\0')
                                            + be32(2));
    const QByteArray tkhd = box("tkhd", be32(7) + be32(0) + be32(0) + be32(1) + be32(0) + be32(duration)
                                            + QByteArray(8, '\0') + be16(0) + be16(0) + be16(0) + be16(0) + unity
                                            + be32(quint32(declared.width()) << 16)
                                            + be32(quint32(declared.height()) << 16));
    const QByteArray mdhd = box("mdhd",
                                be32(0) + be32(0) + be32(0) + be32(1000) + be32(duration) + be16(0x55c4) + be16(0));
    const QByteArray hdlr = box("hdlr", be32(0) + "mhlr" + "vide" + QByteArray(12, '\0') + QByteArray(1, '\0'));
    const QByteArray vmhd = box("vmhd", be32(1) + be16(0) + QByteArray(6, '\0'));
    const QByteArray dinf = box("dinf", box("dref", be32(0) + be32(1) + box("url ", be32(1))));
    const QByteArray entry = box("jpeg", QByteArray(6, '\0') + be16(1) + be16(0) + be16(0) + be32(0) + be32(0)
                                             + be32(512) + be16(quint16(declared.width()))
                                             + be16(quint16(declared.height())) + be32(0x480000) + be32(0x480000)
                                             + be32(0) + be16(1) + QByteArray(32, '\0') + be16(24) + be16(0xffff));
    const QByteArray stbl = box("stbl", box("stsd", be32(0) + be32(1) + entry)
                                            + box("stts", be32(0) + be32(1) + be32(1) + be32(duration))
                                            + box("stsc", be32(0) + be32(1) + be32(1) + be32(1) + be32(1))
                                            + box("stsz", be32(0) + be32(0) + be32(1) + be32(quint32(jpeg.size())))
                                            + box("stco", be32(0) + be32(1) + be32(offset)));
    const QByteArray trak = box("trak", tkhd + box("mdia", mdhd + hdlr + box("minf", vmhd + dinf + stbl)));
    return ftyp + mdat + box("moov", mvhd + trak);
}

// Two large videos: a real frame of 6000 × 4000, and a small file whose frame declares 16384 × 16384.
const QList<QByteArray>& uiLargeVideos()
{
    static const QList<QByteArray> videos = [] {
        QImage frame(6000, 4000, QImage::Format_RGB32);
        frame.fill(QColor(30, 90, 160));
        QPainter painter(&frame);
        for (int x = 0; x < frame.width(); x += 97) painter.fillRect(x, 0, 40, frame.height(), QColor(200, 40, 40));
        painter.end();
        QByteArray small = uiEncoded(QImage(64, 64, QImage::Format_RGB32), "jpeg");
        // Its start of frame says 16384 × 16384.
        const qsizetype sof = small.indexOf("\xFF\xC0");
        if (sof >= 0) {
            qToBigEndian(quint16(16384), small.data() + sof + 5);
            qToBigEndian(quint16(16384), small.data() + sof + 7);
        }
        return QList<QByteArray>{uiQuickTime(uiEncoded(frame, "jpeg"), frame.size()),
                                 uiQuickTime(small, QSize(16384, 16384))};
    }();
    return videos;
}

// Two large videos in the open thread: their previews asked of the host (its system channel, as the
// desktop's platform asks), while the window draws the thread every turn of the loop.
void BM_UiStallLargeVideos(benchmark::State& state)
{
    Messenger messenger;
    host::DeskChannels desk(messenger.hostSide());
    MethodChannel system(QString::fromLatin1(channel_names::kSystem), messenger.appSide());
    UiWindowFrame frame;
    UiThreadView& thread = UiThreadView::shared();
    const QList<QByteArray>& videos = uiLargeVideos();
    bool pictured = false;
    for (auto _ : state) {
        int answered = 0;
        std::vector<Future<QVariant>> previews;
        const double longest = uiLongestStall(
            [&] {
                for (qsizetype i = 0; i < videos.size(); ++i) {
                    previews.push_back(share(system.invoke(
                        QStringLiteral("videoPreview"),
                        QVariantMap{{QStringLiteral("bytes"), videos[i]}, {QStringLiteral("id"), qint64(i + 1)}})));
                    previews.back().onReady([&] { ++answered; });
                }
            },
            [&] { return answered == videos.size(); },
            [&] { frame.paint([&](QPainter& p) { thread.view->paintRows(p, QRectF(frame.canvas.rect())); }); });
        for (const Future<QVariant>& preview : previews)
            if (!preview.hasFailed() && preview.peek().toMap().value(QStringLiteral("picture")).isValid())
                pictured = true;
        state.SetIterationTime(longest);
    }
    if (!pictured) state.SkipWithError("no preview of the large video had a picture");
}
BENCHMARK(BM_UiStallLargeVideos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A full list screen of rows whose contact photos are 40 MP pictures: the photos asked for as the list
// paints them, and the screen painted every turn of the loop while they decode.
void BM_UiStallListPhotos(benchmark::State& state)
{
    static const QList<QByteArray> photos = [] {
        // 39.9 MP, within the contact photos' limit of 40 MP.
        QImage photo(7296, 5472, QImage::Format_RGB32);
        photo.fill(QColor(30, 90, 160));
        QPainter painter(&photo);
        for (int x = 0; x < photo.width(); x += 97) painter.fillRect(x, 0, 40, photo.height(), QColor(200, 40, 40));
        painter.end();
        return QList<QByteArray>{uiEncoded(photo, "jpeg"), uiEncoded(photo, "png")};
    }();
    constexpr int kRows = 12;
    UiWindowFrame frame;
    for (auto _ : state) {
        static int round = 0;
        ++round;
        AvatarPhotos cache([](const QString& uri) {
            return ready<std::optional<QByteArray>>(photos[uri.section(u'/', -1).toInt() % photos.size()]);
        });
        QList<Person> people;
        for (int i = 0; i < kRows; ++i) {
            people.append(Person(QStringLiteral("+1555010%1").arg(i), QStringLiteral("Person %1").arg(i),
                                 QStringLiteral("content://photo/%1/%2").arg(round).arg(i)));
        }
        int shown = 0;
        int answered = 0;
        QObject::connect(&cache, &AvatarPhotos::changed, [&] { ++answered; });
        const auto paintList = [&](QPainter& painter) {
            shown = 0;
            for (int i = 0; i < kRows; ++i) {
                const QRectF row(0, i * 72.0, frame.canvas.width(), 72);
                painter.fillRect(row.adjusted(0, 0, 0, -1), QColor(255, 255, 255, 200));
                if (paintAvatarPhoto(painter, QRectF(12, row.top() + 8, 56, 56), people[i], cache)) ++shown;
            }
        };
        const double longest = uiLongestStall([&] { frame.paint(paintList); }, [&] { return answered == kRows; },
                                              [&] { frame.paint(paintList); });
        frame.paint(paintList);
        if (shown != kRows) state.SkipWithError("not every contact photo was shown");
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallListPhotos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- link previews

#ifdef VELAN_BENCH_TEST_PEERS

// Pages as long as a fetch keeps, shaped to make a reader scan again and again.
QList<QByteArray> uiPages(bool hostile)
{
    const qsizetype most = 524'288;
    auto fill = [most](const QByteArray& head, const QByteArray& unit) {
        QByteArray out = head;
        while (out.size() + unit.size() <= most) out += unit;
        return out;
    };
    if (!hostile) {
        return {fill("<html><head><title>A page</title><meta property=\"og:description\" content=\"About it\">"
                     "</head><body>",
                     "<p>Ordinary words of an ordinary page, one paragraph after another.</p>\n")};
    }
    return {fill("<html><head>", "<meta property=\"og:title\" content=\"x"), fill("<html><head>", "<!--"),
            fill("<html><head><title>", "&amp;&#"), fill("<html><head>", "<div><span>"),
            fill("<html><head><script type=\"application/ld+json\">", "[{\"a\":")};
}

// A server on loopback that the preview's fetches reach as "site.test", and the
// window a preview card shows in.
struct UiPreviewSite {
    test::TestHttp http;
    QWidget window;
    QVBoxLayout* column;
    int served = 0;

    UiPreviewSite()
    {
        LinkFetchSeam seam;
        seam.hosts.insert(QStringLiteral("site.test"), {QHostAddress(QHostAddress::LocalHost)});
        seam.plainPort = http.port();
        installLinkFetchSeam(seam);
        static const auto sheets = AccentSheets::load();
        new verrin::VerrinTheme(&window, std::shared_ptr<const verrin::TokenSheet>(sheets->base()),
                                {{"platform", "desktop"}, {"theme", "light"}});
        window.resize(400, 600);
        column = new QVBoxLayout(&window);
        column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        window.show();
        QApplication::processEvents();
    }
    ~UiPreviewSite() { installLinkFetchSeam(std::nullopt); }

    // A link to `page` (and, through the page, to `picture` when there is one), each
    // at an address of its own, so that nothing kept answers for it.
    QString serve(const QByteArray& page, const std::optional<QByteArray>& picture)
    {
        const int n = ++served;
        QByteArray body = page;
        if (picture) {
            const QString at = QStringLiteral("/p/%1").arg(n);
            http.route(at, [bytes = *picture](auto ex) { ex->reply(200, bytes, {"Content-Type: image/png"}); });
            body = "<html><head><meta property=\"og:title\" content=\"A page\"><meta property=\"og:image\" "
                   "content=\"http://site.test"
                   + at.toUtf8() + "\"></head><body><p>Words.</p></body></html>";
        }
        const QString at = QStringLiteral("/a/%1").arg(n);
        http.route(at, [body](auto ex) { ex->reply(200, body, {"Content-Type: text/html; charset=utf-8"}); });
        return QStringLiteral("http://site.test") + at;
    }
};

// The link of a message as its preview card takes it: the page fetched from the
// site and read, the card laid out, and its picture fetched and decoded.
void BM_UiStallLinkPreview(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    UiPreviewSite site;
    QList<QPair<QByteArray, std::optional<QByteArray>>> inputs;
    for (const QByteArray& page : uiPages(hostile)) inputs.append({page, std::nullopt});
    for (const QByteArray& picture : uiPictures(hostile)) inputs.append({QByteArray(), picture});
    for (auto _ : state) {
        double longest = 0;
        for (const auto& [page, picture] : inputs) {
            Embeds::forgetKept();
            EmbedPictures::forgetKept();
            const QString link = site.serve(page, picture);
            EmbedCard* card = nullptr;
            longest = std::max(longest, uiLongestStall(
                                            [&] {
                                                card = new EmbedCard(link, true, &site.window);
                                                site.column->addWidget(card);
                                            },
                                            [&] {
                                                if (!card->isAnswered()) return false;
                                                EmbedView* view = card->view();
                                                if (!view || !view->embed().picture) return true;
                                                return !view->picture().isNull() || view->pictureFailed();
                                            }));
            delete card;
        }
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallLinkPreview)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

// ---- voice rooms

#ifdef VELAN_BENCH_TEST_PEERS

// The tests' hub, a member who speaks in a channel's room, and a call in that
// room (with the voice tests' fake media) that hears it.
struct UiVoiceRoom {
    test::TestHub hub;
    const VoiceChannel channel = VoiceChannel::make(QStringLiteral("Room"));
    std::unique_ptr<HubCarrier> speaker;
    std::unique_ptr<HubCarrier> listener;
    std::unique_ptr<HubVoiceRoute> route;
    std::shared_ptr<test::FakeMedia> media = std::make_shared<test::FakeMedia>();
    std::unique_ptr<VoiceSession> session;
    int marks = 0;

    static std::unique_ptr<HubCarrier> carrier(test::TestHub& hub)
    {
        auto made = std::make_unique<HubCarrier>(KeysSigner(NetKeys::generate()), hub.url());
        spawn(made->start());
        bench::runUntil([&] { return made->isAccepted(); }, 5);
        return made;
    }

    UiVoiceRoom()
    {
        if (!hub.listen()) throw std::runtime_error("the tests' hub did not listen");
        speaker = carrier(hub);
        listener = carrier(hub);
        route = std::make_unique<HubVoiceRoute>(listener.get());
        const Future<QStringList> joined = share(speaker->join(channel.room(), channel.token()));
        bench::runUntil([&] { return joined.isReady(); }, 5);
        session = std::make_unique<VoiceSession>(channel, 64, media, QStringLiteral("Ada"), route.get(), false,
                                                 std::nullopt);
        const Future<void> joining = share(session->join());
        bench::runUntil([&] { return joining.isReady(); }, 5);
        if (joining.hasFailed() || !session->member(speaker->signer().id()))
            throw std::runtime_error("the call did not join the room with the speaker in it");
    }

    // Sends `json` sealed with the channel's key, and then a "me" with a name of
    // its own: once the call shows that name, it has taken both.
    std::function<bool()> send(const QByteArray& json)
    {
        speaker->sendRoom(channel.room(), NetCrypto::seal(channel.key(), json));
        const QString mark = QStringLiteral("Mark %1").arg(++marks);
        speaker->sendRoom(channel.room(),
                          NetCrypto::seal(channel.key(), "{\"t\":\"me\",\"n\":\"" + mark.toUtf8() + "\"}"));
        const QString from = speaker->signer().id();
        return [this, from, mark] {
            const std::optional<VoiceMember> member = session->member(from);
            return member && member->name() == mark;
        };
    }
};

// Room packets as large as the hub lets a message be (its kind, room and sender
// take 33 bytes of it, sealing 28 more): nested as deep as the reader allows and
// wide, an offer of many media lines, a candidate and a name as long as fits.
QList<QByteArray> uiVoicePackets(bool hostile)
{
    const qsizetype room = HubCarrier::maxMessage - 33 - 12 - 16;
    if (!hostile) return {"{\"t\":\"ice\",\"c\":{\"candidate\":\"" + QByteArray(1000, 'a') + "\"}}"};
    QByteArray deep = QByteArray(31, '[') + "0";
    while (deep.size() + 2 + 31 < room) deep += ",0";
    deep += QByteArray(31, ']');
    QByteArray offer = "{\"t\":\"offer\",\"sdp\":\"v=0";
    while (offer.size() + 64 < room) offer += "\\r\\nm=audio 9 UDP/TLS/RTP/SAVPF 111\\r\\na=fmtp:111 stereo=1";
    offer += "\"}";
    const QByteArray filler(room - 64, 'a');
    return {deep, offer, "{\"t\":\"ice\",\"c\":{\"candidate\":\"" + filler + "\"}}",
            "{\"t\":\"me\",\"n\":\"" + filler + "\"}"};
}

// A room packet from another member, from the hub's frame to what the call does with it.
void BM_UiStallVoicePacket(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    UiVoiceRoom voice;
    const QList<QByteArray> packets = uiVoicePackets(hostile);
    for (auto _ : state) {
        double longest = 0;
        for (const QByteArray& json : packets) {
            std::function<bool()> taken;
            longest = std::max(longest,
                               uiLongestStall([&] { taken = voice.send(json); }, [&] { return taken && taken(); }));
        }
        state.SetIterationTime(longest);
    }
    // The large offer went the whole way: the call gave it to the media.
    const std::shared_ptr<test::FakePeer> peer = voice.media->lastPeer(voice.speaker->signer().id());
    const bool offered = peer && !peer->offersTaken.isEmpty() && peer->offersTaken.last().size() > 60'000;
    if (hostile && !offered) state.SkipWithError("the call never took the large offer");
}
BENCHMARK(BM_UiStallVoicePacket)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

#endif

}  // namespace
