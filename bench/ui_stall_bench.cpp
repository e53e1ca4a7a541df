// The UI thread while something from outside arrives: for each input that reaches
// App without a click (a message text, a picture part, a contact photo, a link
// preview's page and its picture, a voice room packet), the longest stall of the
// event loop while the program takes the worst case of that input, seen by a
// probe that asks the loop for a turn every millisecond. The floor is the same
// work on a benign input of that kind. The figure is the stall (manual time).

#include "chat/avatar_photos.h"
#include "chat/effects.h"
#include "chat/view/message_pictures.h"
#include "core/message_link.h"
#include "core/net/hub_carrier.h"
#include "core/net/net_crypto.h"
#include "core/plain.h"
#include "core/reactions.h"
#include "plugins/embeds.h"
#include "plugins/embeds_plugin.h"
#include "velan/outside_pictures.h"
#include "voice/voice_json.h"
#include "voice/voice_session.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace {

using namespace velan;

// The longest gap between turns of the event loop while `work` runs and until
// `done` holds; the work is started from the loop, as an arrival would be.
double uiLongestStall(const std::function<void()>& work, const std::function<bool()>& done)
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

// What the thread and the list do with a message that arrives: the page folded,
// its links found, its effect and its list line read.
void uiTakeText(const QString& text)
{
    QList<Message> page;
    for (qint64 id = 1; id <= 49; ++id) page.prepend(uiMessage(id, QStringLiteral("message %1").arg(id)));
    page.prepend(uiMessage(50, text));
    const EditFold edits = foldCorrections(page);
    benchmark::DoNotOptimize(foldReactions(edits.visible));
    benchmark::DoNotOptimize(MessageLink::find(text));
    benchmark::DoNotOptimize(EmbedsPlugin::linksOf(text));
    benchmark::DoNotOptimize(sentWith(text));
    benchmark::DoNotOptimize(effectFor(text));
    benchmark::DoNotOptimize(emojiOnly(text.left(24)));
    benchmark::DoNotOptimize(reactionSnippet(text));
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

// ---- link previews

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

// The page of a link in a message, read into a preview, and then its picture.
void BM_UiStallLinkPreview(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    for (auto _ : state) {
        double longest = 0;
        for (const QByteArray& page : uiPages(hostile)) {
            longest = std::max(longest,
                               uiLongestStall(
                                   [&] {
                                       const QString text = Embeds::decode(page, "text/html; charset=utf-8", true);
                                       benchmark::DoNotOptimize(
                                           Embeds::fromPage(QStringLiteral("https://site.test/a"), text, nullptr));
                                   },
                                   [] { return true; }));
        }
        // The picture goes through the same reader, with the same rules, as the preview does.
        for (const QByteArray& bytes : uiPictures(hostile)) {
            Future<OutsidePicture> decoded;
            longest = std::max(
                longest,
                uiLongestStall(
                    [&] {
                        decoded = decodeOutsidePictureAway(bytes, OutsideRequest{QSize(320, 168), OutsideFit::cover});
                    },
                    [&] { return decoded.isReady(); }));
        }
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallLinkPreview)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- voice rooms

// A room packet as the voice session opens and reads it: sealed with the room's
// key, as large as the hub lets a message be (its kind, room and sender take 33
// bytes of it); the hostile one nested as deep as the reader allows, and wide.
void BM_UiStallVoicePacket(benchmark::State& state)
{
    const bool hostile = state.range(0) == 1;
    const QByteArray key(32, '\x42');
    const qsizetype most = HubCarrier::maxMessage - 33;
    // What sealing adds: the nonce and the tag.
    const qsizetype room = most - 12 - 16;
    QByteArray json;
    if (hostile) {
        json = QByteArray(31, '[') + "0";
        while (json.size() + 2 + 31 < room) json += ",0";
        json += QByteArray(31, ']');
    } else {
        json = "{\"t\":\"ice\",\"c\":{\"candidate\":\"" + QByteArray(1000, 'a') + "\"}}";
    }
    const QByteArray sealed = NetCrypto::seal(key, json);
    for (auto _ : state) {
        const double longest = uiLongestStall(
            [&] {
                const std::optional<QByteArray> opened = NetCrypto::open(key, sealed);
                if (opened) benchmark::DoNotOptimize(voice_json::read(*opened, VoiceSession::maxPacket));
            },
            [] { return true; });
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_UiStallVoicePacket)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
