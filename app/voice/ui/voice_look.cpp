/*
 * Gives the voice screens their shared pieces: text lines, scroll areas, icon painting, sound
 * levels, the call clock, toasts and the invite copy. The text helpers set their style inside an
 * onLook callback, so size and colour come from the tokens handed to it. Friend lookups go through
 * voiceBuddies(), which prefers an instance set for the whole process. Actions started by a press
 * run through voicePressed(), which turns a failure into a log entry and a toast.
 */
#include "voice/ui/voice_look.h"

#include "components/overlay_scroll.h"
#include "core/friends/buddies.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

#include "velan/error.h"
#include "velan/future.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

namespace velan {

namespace voice_look {

// The controller's own media wins over that of the session. Null means there is neither, and
// levels() turns that into an empty map.
RtcMedia* levelSource(const Voice& voice)
{
    if (voice.media()) return voice.media();
    return voice.session() ? voice.session()->media() : nullptr;
}

QMap<QString, double> levels(const Voice& voice)
{
    const RtcMedia* media = levelSource(voice);
    return media ? media->levels() : QMap<QString, double>();
}

// Negative input counts as 0. 75 gives "1:15"; 3675 is 61 minutes and 15 seconds and gives
// "1:01:15", with the minutes padded only once hours are shown.
QString clock(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 minutes = seconds / 60;
    const QString ss = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (minutes < 60) return QString::number(minutes) + QLatin1Char(':') + ss;
    return QString::number(minutes / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')) + QLatin1Char(':') + ss;
}

namespace {

// The colour is a function and not a value, so it is worked out from the tokens each time the
// callback runs.
ClampedText* voiceLookLine(const QString& text, const QString& size, const QString& weight,
                           std::function<verrin::Color(const verrin::Tokens&)> color, QWidget* parent)
{
    auto* view = new ClampedText(text, 1, parent);
    onLook(view, [view, size, weight, color](const verrin::Tokens& t) {
        PageTextOptions options;
        options.color = color(t);
        options.weight = weight;
        view->setStyle(pageText(t, t.fontSize(size), options));
    });
    return view;
}

}  // namespace

ClampedText* line(const QString& text, const QString& size, const QString& weight, bool dim, QWidget* parent)
{
    return voiceLookLine(text, size, weight,
                         [dim](const verrin::Tokens& t) { return t.color(dim ? token::ink3 : token::ink); }, parent);
}

ClampedText* lineIn(const QString& text, const QString& size, const QString& weight, const QColor& color,
                    QWidget* parent)
{
    // The colour is fixed here, but the font size still comes from the tokens.
    const verrin::Color fixed{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
    return voiceLookLine(text, size, weight, [fixed](const verrin::Tokens&) { return fixed; }, parent);
}

QScrollArea* scroll(QWidget* content)
{
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches the content's background filling on; done earlier,
    // it would be undone.
    content->setAutoFillBackground(false);
    verrin::VerrinOverlayScrollBar::install(area);
    return area;
}

ClampedText* note(const QString& text, int lines)
{
    auto* view = new ClampedText(text, lines);
    onLook(view, [view](const verrin::Tokens& t) {
        PageTextOptions options;
        options.color = t.color(token::ink3);
        view->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), options));
    });
    return view;
}

void paintIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color, double stroke)
{
    QStringList paths;
    for (const char* path : icon.paths) paths << QString::fromLatin1(path);
    // The painter is moved so that the icon can be drawn from the origin; save and restore keep
    // the shift and the antialiasing from reaching the caller's later painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    DrawnIconPainter(paths, {}, color, stroke).paint(painter, box.size());
    painter.restore();
}

}  // namespace voice_look

namespace {
// A guarded pointer, so once the set instance is destroyed voiceBuddies() falls back to the shared
// one.
QPointer<Buddies> voiceLookBuddies;
}  // namespace

Buddies& voiceBuddies()
{
    return voiceLookBuddies ? *voiceLookBuddies : Buddies::instance();
}

// Ownership stays with the caller, and null brings the shared instance back.
void setVoiceBuddies(Buddies* buddies)
{
    voiceLookBuddies = buddies;
}

IconTap* voiceIconTap(const LucideIcon& icon, const QString& label, std::function<void()> onTap,
                      verrin::TokenName iconSize)
{
    IconTap::Options options;
    // Only the icon's address is passed on, so it must not be a temporary.
    options.icon = &icon;
    options.label = label;
    options.onTap = std::move(onTap);
    options.iconSize = iconSize;
    return new IconTap(options);
}

void voiceToast(QWidget* context, const QString& text, bool danger)
{
    // A missing toast provider ends in a debug line, so a notice can't break the coroutine that
    // wanted to show it.
    try {
        toast(context, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& error) {
        qCDebug(lcVoice) << "no toast provider for a voice notice:" << error.what();
    }
}

void voicePressed(QWidget* context, const QString& prefix, QCoro::Task<> task)
{
    // The task is moved into the coroutine's frame and awaited inside the try, so its failure is
    // caught here and never reaches the caller. The log is written even if the widget is gone; the
    // toast needs it alive.
    auto running = [](QPointer<QWidget> context, QString prefix, QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            const QString why = errorText(std::current_exception());
            voiceInfo(QStringLiteral("An action failed: ") + why);
            if (context) voiceToast(context, prefix + why, true);
        }
    };
    spawn(running(QPointer<QWidget>(context), prefix, std::move(task)));
}

void copyInvite(QWidget* context, const VoiceChannel& channel)
{
    auto* data = new QMimeData();
    data->setText(channel.link());
    // Clipboard managers keep no history of what is marked secret.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the data, so it isn't deleted here.
    QApplication::clipboard()->setMimeData(data);
    voiceToast(context, QStringLiteral("Invite link copied. Anyone with it can join ") + channel.name() +
                            QStringLiteral(" from a browser."));
}

}  // namespace velan
