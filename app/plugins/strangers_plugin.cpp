/*
 * Puts a line above the composer when the other side is not a contact, with a guess at who it is
 * and three buttons. The plugin's fill decides whether the line is due, takes the guess from
 * strangerGuess and hands both to a StrangerLine. Save and Block start coroutines that may finish
 * after the line is gone, so these hold it only through a QPointer. Not now sets a flag for the
 * thread, which the fill reads the next time it runs.
 */
#include "plugins/strangers_plugin.h"

#include "core/sms.h"
#include "plugins/plugins_log.h"
#include "plugins/spam_rules.h"
#include "plugins/text_patterns.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"
#include "velan/error.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace velan {

namespace {

// Fixed rather than taken from the tokens, so the warning red is the same in every look.
const QColor kStrangersDanger(0xdd, 0x3a, 0x30);

// The look-arounds refuse a letter on either side, so "inc" isn't found in "since" or "incident".
// The doubled backslashes leave \x27, an apostrophe, and \. for the expression to read.
const char16_t kStrangersBusinessWords[] =
    u"(?<![a-z])(?:reply stop|txt stop|text stop|opt[ -]out|unsubscribe|msg&data|msg & data|your order|your account"
    u"|appointment|customer|we\\x27re|our team|llc|inc\\.?)(?![a-z])";

// A toast while the line is still shown.
void strangersSay(const QPointer<QWidget>& line, const QString& text,
                  verrin::VerrinToastTone tone = verrin::VerrinToastTone::neutral)
{
    // The phone's answer can come after the conversation was closed and the line destroyed; the
    // pointer is then null and there is nowhere to show a toast.
    if (!line) return;
    try {
        toast(line, text, tone);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "a stranger line's toast could not be shown:"
                                       << errorText(std::current_exception());
    }
}

// Takes its arguments by value because the coroutine's frame outlives the call that started it; a
// reference to the line's number could dangle across the await. A false answer and an exception
// lead to the same toast, and success says nothing.
QCoro::Task<> strangersSave(QString number, QPointer<QWidget> line)
{
    bool saved = false;
    try {
        auto asked = Sms::instance().addContact(std::move(number));
        saved = co_await std::move(asked);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "a number could not be saved:" << errorText(std::current_exception());
    }
    if (!saved) strangersSay(line, QStringLiteral("No contacts app to save it in"));
}

// By value for the same reason as strangersSave. Here success is announced too, and the line stays
// up after it.
QCoro::Task<> strangersBlock(QString number, QPointer<QWidget> line)
{
    try {
        auto blocking = Sms::instance().setBlocked(std::move(number), true);
        co_await std::move(blocking);
    } catch (...) {
        strangersSay(line, QStringLiteral("Couldn't block: ") + errorText(std::current_exception()),
                     verrin::VerrinToastTone::danger);
        // Without this return a failed block would go on to say "Blocked" as well.
        co_return;
    }
    strangersSay(line, QStringLiteral("Blocked"));
}

// A text button of the line: a small semibold label.
class StrangersButton : public verrin::VerrinPressable {
public:
    StrangersButton(const QString& label, bool danger, std::function<void()> onPress, QWidget* parent)
        : verrin::VerrinPressable(parent), m_text(label), m_danger(danger)
    {
        setButton(true);
        setLabel(label);
        setPressScale(std::nullopt);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setOnPress(std::move(onPress));
        // Font, inks and padding all come from the look, so they are set again here whenever it is
        // applied.
        onLook(this, [this](const verrin::Tokens& t) {
            m_font = verrin::fontOf(
                t.textAt(std::nullopt, QStringLiteral("semibold"), t.fontSize(QStringLiteral("sm"))));
            m_ink = m_danger ? kStrangersDanger : verrin::qcolorOf(t.color(token::ink));
            m_pressedInk = m_danger ? kStrangersDanger : verrin::qcolorOf(t.color(token::ink3));
            m_pad = px(t.space(2));
            // sizeHint depends on the font and the padding, and the size policy is fixed, so the
            // layout has to ask again or the label may be cut off.
            updateGeometry();
            update();
        });
    }

    QSize sizeHint() const override
    {
        // Rounds up so that no glyph is clipped. The padding goes in full on the left and right
        // but by half above and below: a label 30.2 by 14.1 with a padding of 8 gives 47 by 23.
        const QFontMetricsF metrics(m_font);
        return {int(std::ceil(metrics.horizontalAdvance(m_text))) + 2 * m_pad,
                int(std::ceil(metrics.height())) + m_pad};
    }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        painter.setFont(m_font);
        painter.setPen(state.pressed ? m_pressedInk : m_ink);
        painter.drawText(rect, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_danger;
    QFont m_font;
    QColor m_ink, m_pressedInk;
    int m_pad = 8;
};

}  // namespace

// The first test that holds wins, so the order matters: spam outranks business. A mail address is
// already one spam sign; with a link in the text it is "spam", without any other sign it is
// "business".
QString strangerGuess(const QString& number, const QString& text)
{
    if (judgeSpam(QStringList{number}, text).holds()) return QStringLiteral("spam");
    if (number.contains(u'@')) return QStringLiteral("business");
    // Counts digits and skips everything else, so it is looser than isShortCode: "BANK24" has two
    // and passes as a business. A name with no digits goes on to the word test, as does a full
    // number.
    const auto digits = std::count_if(number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (digits >= 1 && digits <= 6) return QStringLiteral("business");
    const QRegularExpression& words = ecmaPattern(QString::fromUtf16(kStrangersBusinessWords), Letters::anyCase);
    if (PatternSubject(text).found(words)) return QStringLiteral("business");
    // What is left when nothing matched, an empty text from a full number included.
    return QStringLiteral("person");
}

// StrangerLine

StrangerLine::StrangerLine(QString number, QString guess, std::function<void()> putAway, QWidget* parent)
    : QWidget(parent), m_number(std::move(number)), m_guess(std::move(guess)), m_notNow(std::move(putAway))
{
    // paintEvent fills only the rounded box; the margin above it and the corners show what lies
    // behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Any guess other than these two strings gets the icon and wording of a person.
    const bool spam = m_guess == u"spam";
    const bool business = m_guess == u"business";
    auto* line = new QHBoxLayout(this);
    m_icon = new AppIcon(spam       ? icons::triangleAlert
                         : business ? icons::receipt
                                    : icons::userRound,
                         verrin::token::iconMd, 2.2, false, this);
    // Set once here; the look handler below leaves a spam icon alone so that it stays red.
    if (spam) m_icon->setColor(kStrangersDanger);
    line->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text = new ClampedText(spam       ? QStringLiteral("Not in your contacts \u00b7 likely spam")
                             : business ? QStringLiteral("Not in your contacts \u00b7 looks like a business")
                                        : QStringLiteral("Not in your contacts \u00b7 could be someone you know"),
                             2, this);
    // The stretch gives the text all the spare width, while the buttons keep their fixed size.
    line->addWidget(m_text, 1, Qt::AlignVCenter);
    m_buttons = {
        new StrangersButton(
            QStringLiteral("Save"), false, [this] { save(); }, this),
        new StrangersButton(
            QStringLiteral("Block"), true, [this] { block(); }, this),
        new StrangersButton(
            QStringLiteral("Not now"), false, [this] { notNow(); }, this),
    };
    for (verrin::VerrinPressable* button : std::as_const(m_buttons)) line->addWidget(button, 0, Qt::AlignVCenter);
    // The layout and the flag are captured by value, since the handler runs again after the
    // constructor's locals are gone.
    onLook(this, [this, line, spam](const verrin::Tokens& t) {
        verrin::TextOptions options;
        m_text->setStyle(t.textAt(t.color(token::ink2), QStringLiteral("medium"),
                                  t.fontSize(QStringLiteral("xs")), options));
        if (!spam) m_icon->setColor(verrin::qcolorOf(t.color(token::ink2)));
        m_paper = verrin::qcolorOf(t.color(token::paper2));
        m_rule = verrin::qcolorOf(t.color(token::rule));
        m_radius = t.radius(QStringLiteral("lg"));
        // The small margin above the box.
        const int top = px(t.space(2));
        // The top holds the outer margin plus the inner padding, and the bottom the same padding
        // alone. paintEvent subtracts one from the other to find the margin, so the two paddings
        // must stay equal.
        line->setContentsMargins(px(t.space(3)), top + px(t.space(2)), px(t.space(1)), px(t.space(2)));
        line->setSpacing(px(t.space(2)));
        update();
    });
}

void StrangerLine::save()
{
    spawn(strangersSave(m_number, QPointer<QWidget>(this)));
}

void StrangerLine::block()
{
    spawn(strangersBlock(m_number, QPointer<QWidget>(this)));
}

void StrangerLine::notNow()
{
    // An empty putAway is allowed: the line is hidden, but nothing is remembered for the
    // conversation.
    if (m_notNow) m_notNow();
    hide();  // put away at once, before the composer is built again
}

void StrangerLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a space of 8 the margins are 16 above and 8 below, so the box starts 8 down.
    const int top = layout()->contentsMargins().top() - layout()->contentsMargins().bottom();
    // A pen one wide is centred on its path; the half pixel keeps the border whole inside the
    // widget and sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_rule, 1));
    painter.setBrush(m_paper);
    painter.drawRoundedRect(box, m_radius, m_radius);
}

// StrangersPlugin

StrangersPlugin::StrangersPlugin()
    : NamedPlugin(QStringLiteral("strangers"), QStringLiteral("Unknown numbers"),
                  QStringLiteral("A conversation with someone not in your contacts says what they likely are, with "
                                 "Save and Block."),
                  icons::userRoundSearch)
{}

QList<PluginSetting> StrangersPlugin::settings() const
{
    // These texts tell the user what strangerGuess and the buttons do, so a change to either
    // belongs here too.
    return {
        PluginSetting{std::nullopt, QStringLiteral("The guess"),
                      QStringLiteral("Likely spam where the Spam filter would say so; a business for a short code, an "
                                     "email address, or words like \"Reply STOP\" or \"your order\"; else someone you "
                                     "may know."),
                      false, &icons::userRoundSearch},
        PluginSetting{std::nullopt, QStringLiteral("Save, Block, Not now"),
                      QStringLiteral("Save opens a new contact with the number filled in; Block adds it to Android's "
                                     "blocked numbers; Not now puts the line away for that conversation."),
                      false, &icons::ban},
        PluginSetting{std::nullopt, QStringLiteral("On this phone only"),
                      QStringLiteral("Guessed from the number and the words, on the phone."), false, &icons::lock},
    };
}

PluginSettingsPage StrangersPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("orange");
    page.summary = [](const PluginPrefs&) { return QStringLiteral("A guess, with Save and Block"); };
    page.blurb = QStringLiteral("Someone not in your contacts, at a glance.");
    return page;
}

SlotFills StrangersPlugin::fills() const
{
    return {slot::composerAbove.fill([](QWidget* context, const ComposerPlace& place, const PluginPrefs& prefs) {
        // Only the phone can save or block a number.
        if (place.contact || place.group || !Sms::onPhone()) return QList<QWidget*>();
        // front() below needs at least one address.
        if (place.addresses.isEmpty()) return QList<QWidget*>();
        // One flag for each thread: thread 12 is kept as "away_12".
        const QString away = QStringLiteral("away_") + QString::number(place.thread);
        if (prefs.flag(away, false)) return QList<QWidget*>();
        // Judges the last text received; the user's own last text stands in only when none has
        // come, and an empty string when there is neither.
        const QString text = place.lastIncoming.value_or(place.lastMine.value_or(QString()));
        const QString& number = place.addresses.front();
        // The line outlives this call, so its callback holds copies of the prefs and the key
        // rather than references.
        return QList<QWidget*>{new StrangerLine(
            number, strangerGuess(number, text), [prefs, away] { prefs.setFlag(away, true); }, context)};
    })};
}

}  // namespace velan
