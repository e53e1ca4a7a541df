/*
 * Maps one person's encryption state, a word such as "on", "pending" or "offered", to a row line,
 * a sheet title and the choices that fit it. A picked choice spawns a coroutine that calls Sms,
 * tells the outcome in a toast and then runs the opener's callback. The safety number opens as a
 * second sheet with its own painted box. Nothing is remembered between calls: the sheets work on
 * copies of the state they were opened with, and the callback is how the opener learns to fetch a
 * new one.
 */
#include "settings/kit/encryption_choices.h"

#include "core/sms.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/view/typography.h"

#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace encryption_parts {

// A toast while the opener is still there; a missing toast provider is logged, not fatal.
void encryptionToast(const QPointer<QWidget>& context, const QString& text, bool danger)
{
    if (!context) return;
    try {
        toast(context, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& error) {
        qCDebug(lcShell) << "an encryption toast had nowhere to show:" << error.what();
    }
}

// With the opener gone there is nowhere to put a toast, so the same text goes to the debug log and
// the error still leaves a trace.
void encryptionFailed(const QPointer<QWidget>& context, const QString& prefix, const std::exception_ptr& error)
{
    const QString why = errorText(error);
    if (context) {
        encryptionToast(context, prefix + why, true);
    } else {
        logLine(lcShell(), QtDebugMsg, prefix + why);
    }
}

// Serves three choices: sending a key first, sending it again, and accepting theirs. The call to
// Sms is the same for all; `pending` only picks the words. When their key was already waiting,
// ours completes the exchange and the toast says encryption is on, otherwise it says the key was
// sent and they have to accept.
QCoro::Task<> encryptionOffer(QPointer<QWidget> context, QString address, QString label, bool pending,
                              std::function<void()> onChanged)
{
    std::exception_ptr failure;
    try {
        auto offering = Sms::instance().e2eOffer(address);
        co_await std::move(offering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        encryptionFailed(context, QStringLiteral("Couldn't send the key: "), failure);
    } else if (pending) {
        encryptionToast(context, QStringLiteral("Encryption is on with ") + label, false);
    } else {
        encryptionToast(context, QStringLiteral("Key sent. Encryption starts when ") + label + QStringLiteral(" accepts."),
                        false);
    }
    // Runs after a failure too, so the opener shows the state as it is and not as the user hoped.
    // It does not depend on `context`, so it runs even when the opener is gone; what it captures
    // must allow for that.
    if (onChanged) onChanged();
}

// Behind "Turn off encryption", "Decline" and "Cancel" alike: all three end in e2eOff and, when it
// succeeds, in the same toast.
QCoro::Task<> encryptionOff(QPointer<QWidget> context, QString address, QString label, std::function<void()> onChanged)
{
    std::exception_ptr failure;
    try {
        auto ending = Sms::instance().e2eOff(address);
        co_await std::move(ending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        encryptionFailed(context, QStringLiteral("Couldn't turn it off: "), failure);
    } else {
        encryptionToast(context, QStringLiteral("Encryption is off with ") + label, false);
    }
    if (onChanged) onChanged();
}

// `verified` is the mark to set, already flipped by the caller. Success raises no toast; the
// callback is what brings the change into view.
QCoro::Task<> encryptionVerify(QPointer<QWidget> context, QString address, bool verified,
                               std::function<void()> onChanged)
{
    std::exception_ptr failure;
    try {
        auto marking = Sms::instance().e2eVerify(address, verified);
        co_await std::move(marking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) encryptionFailed(context, QStringLiteral("Couldn't mark the safety number: "), failure);
    if (onChanged) onChanged();
}

// The box of the safety number, its lines centred.
class SafetyNumberBox : public QWidget {
public:
    SafetyNumberBox(QStringList lines, QWidget* parent) : QWidget(parent), m_lines(std::move(lines))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Font, colours and measures come from the tokens in this callback; the values given at
        // the members hold until it has run. The size depends on the font, pitch and padding, so
        // the layout is told with updateGeometry as well as the repaint being asked for.
        onLook(this, [this](const verrin::Tokens& t) {
            PageTextOptions text;
            text.weight = QStringLiteral("semibold");
            text.mono = true;
            text.height = 1.5;
            text.color = t.color(token::ink);
            m_font = verrin::fontOf(pageText(t, t.lenOf(QStringLiteral("1.25rem")), text));
            // Line height as a whole number, rounded up: if 1.25rem comes to 20, the pitch is 20 *
            // 1.5 = 30. sizeHint and paintEvent both use it, so they must agree on it for the
            // lines to fit.
            m_pitch = std::ceil(t.lenOf(QStringLiteral("1.25rem")) * 1.5);
            m_ink = verrin::qcolorOf(t.color(token::ink));
            m_paper = verrin::qcolorOf(t.color(token::paper3));
            m_radius = t.radius(QStringLiteral("lg"));
            m_pad = t.space(4);
            updateGeometry();
            update();
        });
    }

    // Widest line plus padding on both sides, and one pitch for each line. Two lines at pitch 30
    // with padding 16 give a height of 2 * 30 + 32 = 92. Rounding up keeps a fraction from cutting
    // the text.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_font);
        double wide = 0;
        for (const QString& line : m_lines) wide = std::max(wide, metrics.horizontalAdvance(line));
        return {int(std::ceil(wide + 2 * m_pad)), int(std::ceil(m_pitch * double(m_lines.size()) + 2 * m_pad))};
    }
    // Lets a narrow sheet squeeze the width down to nothing, while the height stays enough for the
    // lines, which are not wrapped.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_paper);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.setPen(m_ink);
        painter.setFont(m_font);
        // Each line gets a band of the full width and one pitch high, and is centred in it. With
        // padding 16 and pitch 30 the bands start at 16 and 46, which fills the height sizeHint
        // asked for.
        double y = m_pad;
        for (const QString& line : m_lines) {
            painter.drawText(QRectF(0, y, width(), m_pitch), Qt::AlignCenter, line);
            y += m_pitch;
        }
    }

private:
    QStringList m_lines;
    QFont m_font;
    QColor m_ink;
    QColor m_paper;
    double m_pitch = 30;
    double m_radius = 12;
    double m_pad = 16;
};

}  // namespace encryption_parts

using namespace encryption_parts;

// A word that is not one of the three tested reads as "Off", the same fallback the title and the
// choices use. `verified` matters only while on, and `changed` only while pending.
QString stateLine(const E2eState& state)
{
    const QString& s = state.state();
    if (s == QLatin1String("on"))
        return state.verified() ? QStringLiteral("On · verified") : QStringLiteral("On · not verified yet");
    if (s == QLatin1String("pending"))
        return state.changed() ? QStringLiteral("Sent a NEW key: review it")
                               : QStringLiteral("Wants to encrypt: waiting for your yes");
    if (s == QLatin1String("offered")) return QStringLiteral("Your key was sent: waiting for them");
    return QStringLiteral("Off");
}

QString encryptionChoicesTitle(const QString& label, const E2eState& state)
{
    const QString& s = state.state();
    if (s == QLatin1String("on")) {
        return QStringLiteral("Texts with ") + label + QStringLiteral(" are encrypted") +
               (state.verified() ? QStringLiteral(" and verified") : QString()) +
               QStringLiteral(". Only your two phones can read them.");
    }
    // Must come before the plain pending case, which would also match and would hide the warning
    // that this key replaces an earlier one.
    if (s == QLatin1String("pending") && state.changed()) {
        return label + QStringLiteral(" sent a NEW encryption key. That happens when they reinstall the app or change "
                                      "phones, and it is also what someone reading in the middle would do. Ask them "
                                      "before accepting.");
    }
    if (s == QLatin1String("pending")) {
        return label + QStringLiteral(" sent their encryption key. Accepting sends yours back, and from then on your "
                                      "texts with them are encrypted.");
    }
    if (s == QLatin1String("offered")) {
        return QStringLiteral("Your key was sent. Encryption starts when ") + label +
               QStringLiteral(" accepts in Velan Zududaviv.");
    }
    return QStringLiteral("Encrypt your texts with ") + label +
           QStringLiteral(" so only your two phones can read them. They need Velan Zududaviv too. This sends them one "
                          "text with your key.");
}

// The handlers run after this function has returned, so they capture copies and a guarded opener,
// never the references passed in. `s` is used only while the sheet is being built.
void showEncryptionChoices(QWidget* context, const Person& person, const E2eState& state,
                           std::function<void()> onChanged)
{
    const QPointer<QWidget> opener(context);
    const QString address = state.address();
    const QString label = person.label();
    const QString& s = state.state();
    const bool pending = s == QLatin1String("pending");
    // `pending` is fixed here, from the state the sheet opened with, and decides later which
    // success toast is shown.
    const auto offer = [opener, address, label, pending, onChanged]() {
        spawn(encryptionOffer(opener, address, label, pending, onChanged));
    };
    const auto off = [opener, address, label, onChanged]() { spawn(encryptionOff(opener, address, label, onChanged)); };

    QList<Choice> choices;
    if (s == QLatin1String("on")) {
        // A verified number stays reachable under another name, since the next sheet is also where
        // the mark is taken back. That sheet needs a living opener, unlike the sends, which go
        // ahead without one.
        choices << Choice{state.verified() ? QStringLiteral("Safety number (verified)")
                                           : QStringLiteral("Verify safety number"),
                          &icons::shieldCheck,
                          [opener, person, state, onChanged]() {
                              if (opener) showSafetyNumber(opener, person, state, onChanged);
                          },
                          false};
        choices << Choice{QStringLiteral("Turn off encryption"), &icons::x, off, true};
    } else if (pending) {
        // Accepting is the same offer as sending a key; a changed key alters the wording of the
        // choice but not what it does.
        choices << Choice{state.changed() ? QStringLiteral("Accept the new key") : QStringLiteral("Accept and turn on"),
                          &icons::lock, offer, false};
        choices << Choice{QStringLiteral("Decline"), &icons::x, off, true};
    } else if (s == QLatin1String("offered")) {
        choices << Choice{QStringLiteral("Send the key again"), &icons::send, offer, false};
        choices << Choice{QStringLiteral("Cancel"), &icons::x, off, true};
    } else {
        // With encryption off there is nothing to end, so this is the one state without a second
        // choice.
        choices << Choice{QStringLiteral("Send my key"), &icons::lock, offer, false};
    }
    showChoices(context, choices, encryptionChoicesTitle(label, state));
}

void showSafetyNumber(QWidget* context, const Person& person, const E2eState& state, std::function<void()> onChanged)
{
    const QPointer<QWidget> opener(context);
    const QString address = state.address();
    // Read once, so the label, the icon and the action agree: a sheet that opens on a verified
    // number offers to unmark it and sends false, otherwise it sends true.
    const bool verified = state.verified();
    const Choice mark{verified ? QStringLiteral("Mark as not verified") : QStringLiteral("They match: mark as verified"),
                      verified ? &icons::x : &icons::shieldCheck,
                      [opener, address, verified, onChanged]() {
                          spawn(encryptionVerify(opener, address, !verified, onChanged));
                      },
                      false};
    showChoices(context, {mark}, QStringLiteral("Safety number with ") + person.label(),
                new SafetyNumber(state.safety().value_or(QString())));
}

// Two blanks in a row give an empty piece: "12  34" splits into "12", "" and "34". Removing a null
// QString drops it, because Qt compares null and empty strings as equal.
QStringList safetyGroups(const QString& safety)
{
    QStringList groups = safety.split(QLatin1Char(' '));
    groups.removeAll(QString());
    return groups;
}

// Six groups make two lines of three, and eight make three and five, as the second line takes all
// that is left. Three or fewer stay on one line, and an empty text gives no lines, so the box is
// then only its padding.
QStringList safetyLines(const QString& safety)
{
    const QStringList groups = safetyGroups(safety);
    const QString gap = QStringLiteral("  ");
    QStringList lines;
    if (!groups.isEmpty()) lines << groups.mid(0, 3).join(gap);
    if (groups.size() > 3) lines << groups.mid(3).join(gap);
    return lines;
}

// m_lines is declared before m_box and so is set first; the box takes its copy from it. Swapping
// the two members would hand the box a list not yet constructed.
SafetyNumber::SafetyNumber(const QString& safety, QWidget* parent)
    : QWidget(parent), m_lines(safetyLines(safety)),
      m_box(new SafetyNumberBox(m_lines, this)),
      m_caption(new ClampedText(QStringLiteral("Compare it with theirs, in person or on a call. They find it in this "
                                               "conversation's header, or in Settings › Encryption. The same digits on "
                                               "both phones mean nobody swapped a key on the way."),
                                8, this))
{
    // Read as one label; the lines themselves are not.
    m_box->setAccessibleName(QStringLiteral("Safety number: ") + safetyGroups(safety).join(QStringLiteral(", ")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_box);
    column->addWidget(m_caption);
    // The spacing and the caption's style follow the tokens here, while the box looks after itself
    // in its own callback. Capturing the layout is sound because this widget owns it.
    onLook(this, [this, column](const verrin::Tokens& t) {
        column->setSpacing(px(t.space(3)));
        PageTextOptions text;
        text.color = t.color(token::ink2);
        text.height = 1.4;
        m_caption->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), text));
    });
}

}  // namespace velan
