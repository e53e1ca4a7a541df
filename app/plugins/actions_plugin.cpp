/*
 * Finds things to act on in a message's text and shows them as a wrapping row of chips. `fills()`
 * passes the text and the current time to `actionsIn`, which runs the finders in a fixed order and
 * lets some finds suppress others; what remains goes to an `ActionChips` widget. A press reaches
 * `run`, which copies a code directly or starts a coroutine on `Sms` for the other kinds. Sizing
 * and placement share one routine, `arrange`, so the height given to a layout agrees with where
 * the chips land.
 */
#include "plugins/actions_plugin.h"

#include "core/sms.h"
#include "plugins/plugin_chips.h"
#include "plugins/plugin_hosts.h"
#include "plugins/plugins_log.h"
#include "plugins/sign_in_code.h"
#include "plugins/text_patterns.h"
#include "plugins/when_in.h"
#include "shell/art/icons.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "velan/clock.h"

#include <QResizeEvent>

namespace velan {

namespace {

const char16_t kActionsUps[] = u"(?<![A-Z0-9])1Z[0-9A-Z]{16}(?![A-Z0-9])";
// Twenty to twenty-six digits in all. The lookarounds refuse a match inside a longer run of
// digits.
const char16_t kActionsUsps[] = u"(?<!\\d)9[2-5]\\d{18,24}(?!\\d)";
// Exactly 12, 15 or 20 digits: a run of 13 matches nothing, as the lookarounds bar taking 12 of
// them.
const char16_t kActionsFedex[] = u"(?<!\\d)(\\d{12}|\\d{15}|\\d{20})(?!\\d)";
// The separator before the last four digits is required, so "555-123-4567" matches and the bare
// run "5551234567" does not. The slash in the lookarounds keeps out numbers that are a segment of
// a path or link.
const char16_t kActionsNumber[] = u"(?<![\\w/])(?:\\+?1[ .-]?)?\\(?(\\d{3})\\)?[ .-]?(\\d{3})[ .-](\\d{4})(?![\\w/])";
// Everything after the street type is optional as one group, so "12 Oak St" is enough. The final
// lookahead also makes "St" give way to "Street": after "St" a letter follows, and the match
// backtracks to the longer word.
const char16_t kActionsAddress[] =
    u"(?<![\\w#])(\\d{1,6} (?:[NSEW]\\.? )?(?:[A-Za-z0-9.]+ ){0,4}(?:St|Street|Ave|Avenue|Rd|Road|Dr|Drive|Ln|Lane"
    u"|Blvd|Boulevard|Ct|Court|Way|Pl|Place|Pkwy|Parkway|Hwy|Highway|Cir|Circle|Ter|Terrace|Trl|Trail)\\.?)"
    u"(?:,? (?:(?:Apt|Suite|Ste|Unit|#) ?[\\w-]+,? )?([A-Z][a-zA-Z]+(?: [A-Z][a-zA-Z]+)?),? ?([A-Z]{2})?"
    u"(?: (\\d{5}))?)?(?![\\w])";

const QRegularExpression& actionsPattern(const char16_t* source, Letters letters = Letters::exact)
{
    return ecmaPattern(QString::fromUtf16(source), letters);
}

// Any kind not named here, "code" included, gets the copy icon. The result must be a lasting
// object, as the chip's look keeps its address.
const LucideIcon& actionsIconOf(const QString& kind)
{
    if (kind == u"event") return icons::calendarPlus;
    if (kind == u"map") return icons::target;
    if (kind == u"track") return icons::package;
    if (kind == u"call") return icons::phone;
    return icons::copy;
}

// The calendar's title: one line, at most 60 UTF-16 units and an ellipsis.
QString actionsEventTitle(const QString& text)
{
    QString title = text;
    // The pair goes first; otherwise a CRLF would become two spaces.
    title.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    title.replace(u'\n', u' ');
    title.replace(u'\r', u' ');
    title = ecmaTrimmed(title);
    if (title.size() > 60) title = title.left(60) + QChar(0x2026);
    return title;
}

// A phone operation whose answer, when false and the chips are still shown, is told in `refusal`.
QCoro::Task<> actionsAsk(QCoro::Task<bool> asked, QPointer<QWidget> chips, QString refusal)
{
    try {
        const bool done = co_await std::move(asked);
        // An empty refusal keeps a false answer silent, as for tracking links.
        if (!done && !refusal.isEmpty()) pluginSay(chips, refusal);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "a quick action failed:" << errorText(std::current_exception());
    }
}

// Unlike `actionsAsk`, this tells the user nothing about the outcome; an exception goes to the
// log.
QCoro::Task<> actionsDial(QString number)
{
    try {
        auto dialling = Sms::instance().dial(std::move(number));
        co_await std::move(dialling);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "a call could not be started:" << errorText(std::current_exception());
    }
}

}  // namespace

// The carriers are tried in order and the first match wins: a 20-digit number starting with 94 is
// taken as USPS even in a text that mentions FedEx.
std::optional<Tracking> trackingIn(const QString& text)
{
    const PatternSubject subject(text);
    if (const QRegularExpressionMatch ups = subject.match(actionsPattern(kActionsUps, Letters::anyCase));
        ups.hasMatch()) {
        return Tracking{QStringLiteral("UPS"),
                        QStringLiteral("https://www.ups.com/track?tracknum=") + subject.captured(ups).toUpper()};
    }
    // USPS numbers are often written in groups, so spaces are dropped before matching: "9400 1000
    // 0000 0000 0000 00" becomes one run of 22 digits, within the pattern's range.
    QString joined = text;
    joined.remove(u' ');
    const PatternSubject packed(joined);
    if (const QRegularExpressionMatch usps = packed.match(actionsPattern(kActionsUsps)); usps.hasMatch()) {
        return Tracking{QStringLiteral("USPS"), QStringLiteral("https://tools.usps.com/go/TrackConfirmAction?tLabels=")
                                                    + packed.captured(usps)};
    }
    // Plain digits of these lengths could be anything, so the carrier's name must appear in the
    // text too.
    if (text.contains(QStringLiteral("fedex"), Qt::CaseInsensitive)) {
        if (const QRegularExpressionMatch fedex = subject.match(actionsPattern(kActionsFedex)); fedex.hasMatch()) {
            return Tracking{QStringLiteral("FedEx"),
                            QStringLiteral("https://www.fedex.com/fedextrack/?trknbr=") + subject.captured(fedex, 1)};
        }
    }
    return std::nullopt;
}

std::optional<QString> numberIn(const QString& text)
{
    const PatternSubject subject(text);
    const QRegularExpressionMatch number = subject.match(actionsPattern(kActionsNumber));
    if (!number.hasMatch()) return std::nullopt;
    return ecmaTrimmed(subject.captured(number));
}

std::optional<QString> addressIn(const QString& text)
{
    const PatternSubject subject(text);
    const QRegularExpressionMatch address = subject.match(actionsPattern(kActionsAddress));
    if (!address.hasMatch()) return std::nullopt;
    QString found = ecmaTrimmed(subject.captured(address));
    // The pattern can take in closing punctuation: "12 Oak St." is returned as "12 Oak St".
    if (found.endsWith(u',') || found.endsWith(u'.')) found.chop(1);
    return found;
}

QList<MessageAction> actionsIn(const QString& text, const QDateTime& now)
{
    QList<MessageAction> actions;
    const std::optional<QString> code = signInCode(text);
    if (code) actions.append(MessageAction{QStringLiteral("code"), QStringLiteral("Copy ") + *code, *code, {}, false});
    const std::optional<Tracking> tracking = trackingIn(text);
    if (tracking) {
        actions.append(MessageAction{
            QStringLiteral("track"), QStringLiteral("Track ") + tracking->carrier, tracking->page, {}, false});
    }
    const std::optional<FoundTime> when = whenIn(text, now);
    // A sign-in code suppresses the event, and so does an all-day find that falls on today's local
    // date. A find today with a time of its own still gets its chip.
    if (when && !code && !(when->allDay && when->at.date() == now.toLocalTime().date())) {
        actions.append(MessageAction{QStringLiteral("event"), whenLabel(when->at, when->allDay, now), text, when->at,
                                     when->allDay});
    }
    if (const std::optional<QString> address = addressIn(text))
        actions.append(MessageAction{QStringLiteral("map"), QStringLiteral("Open in Maps"), *address, {}, false});
    const std::optional<QString> number = numberIn(text);
    // The digits of a code or a tracking number could also read as a phone number, so either one
    // suppresses the call chip.
    if (number && !code && !tracking)
        actions.append(MessageAction{QStringLiteral("call"), QStringLiteral("Call ") + *number, *number, {}, false});
    return actions;
}

// ActionChips

ActionChips::ActionChips(QList<MessageAction> actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (const MessageAction& action : std::as_const(m_actions)) {
        PluginChip::Look look;
        look.icon = &actionsIconOf(action.kind);
        // An event's label shows just the day or time, so the accessible name adds what the press
        // does.
        const QString accessible = action.kind == u"event" ? QStringLiteral("Add to calendar, ") + action.label
                                                           : action.label;
        m_chips.append(new PluginChip(
            action.label, look, [this, action] { run(action); }, accessible, this));
    }
    // A new gap need not change this widget's size, so no resize event can be relied on: the
    // layout is told of the new hints and the chips are placed again here.
    onLook(this, [this](const verrin::Tokens& t) {
        m_gap = px(t.space(2));
        updateGeometry();
        arrange(width(), true);
    });
}

// A kind not listed does nothing. The phone operations are spawned, so this returns before they
// finish.
void ActionChips::run(const MessageAction& action)
{
    const QPointer<QWidget> self(this);
    if (action.kind == u"code") {
        pluginCopy(self, action.value, QStringLiteral("Copied ") + action.value);
    } else if (action.kind == u"track") {
        spawn(actionsAsk(Sms::instance().openLink(action.value), self, QString()));
    } else if (action.kind == u"map") {
        spawn(actionsAsk(Sms::instance().openMap(action.value), self, QStringLiteral("No map app to open it")));
    } else if (action.kind == u"call") {
        spawn(actionsDial(action.value));
    } else if (action.kind == u"event") {
        // The text is passed twice: shortened to one line as the title, and in full as the last
        // argument.
        spawn(actionsAsk(
            Sms::instance().addEvent(actionsEventTitle(action.value), action.time, action.allDay, action.value), self,
            QStringLiteral("No calendar app to add it to")));
    }
}

// With `place` false this only measures. At width 200 with a gap of 8, chips 90, 80 and 60 wide
// and 30 high put two on the first line; the third would end at 186 + 60 = 246, so it wraps to y =
// 38 and the height is 68.
int ActionChips::arrange(int width, bool place) const
{
    int x = 0;
    int y = 0;
    int line = 0;
    for (PluginChip* chip : m_chips) {
        const QSize size = chip->sizeHint();
        // The test on `x` keeps a chip wider than the whole line from leaving an empty line above
        // it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + m_gap;
            line = 0;
        }
        if (place) chip->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_gap;
        line = std::max(line, size.height());
    }
    return m_chips.isEmpty() ? 0 : y + line;
}

int ActionChips::heightForWidth(int width) const
{
    return arrange(width, false);
}

// The width that holds all chips on one line, with gaps only between them: 90, 80 and 60 with a
// gap of 8 give 246, which `arrange` accepts as an exact fit.
QSize ActionChips::sizeHint() const
{
    int width = 0;
    for (PluginChip* chip : m_chips) width += chip->sizeHint().width() + (width > 0 ? m_gap : 0);
    return {width, arrange(width, false)};
}

// The width of the widest chip, the least at which none is cut off, with the height the wrapped
// lines then need.
QSize ActionChips::minimumSizeHint() const
{
    int width = 0;
    for (PluginChip* chip : m_chips) width = std::max(width, chip->sizeHint().width());
    return {width, arrange(width, false)};
}

void ActionChips::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width(), true);
}

// ActionsPlugin

ActionsPlugin::ActionsPlugin()
    : NamedPlugin(QStringLiteral("actions"), QStringLiteral("Quick actions"),
                  QStringLiteral("A date, an address, a tracking number or a phone number in a message gets a "
                                 "button: Add to calendar, Open in Maps, Track, Call."),
                  icons::sparkles)
{}

// These rows describe the chips and switch nothing: `fills()` ignores the preferences it is given.
QList<PluginSetting> ActionsPlugin::settings() const
{
    return {
        PluginSetting{std::nullopt, QStringLiteral("Add to calendar"),
                      QStringLiteral("A day or a time: \"Friday at 7\", \"tomorrow 9:30am\", \"Nov 20\". The calendar "
                                     "opens with it filled in."),
                      false, &icons::calendarDays},
        PluginSetting{std::nullopt, QStringLiteral("Open in Maps"), QStringLiteral("A street address."), false,
                      &icons::target},
        PluginSetting{std::nullopt, QStringLiteral("Track"),
                      QStringLiteral("A UPS, USPS or FedEx tracking number: the carrier's page for it."), false,
                      &icons::package},
        PluginSetting{std::nullopt, QStringLiteral("Call, Copy"),
                      QStringLiteral("A phone number written in the words; a sign-in code."), false, &icons::phone},
        // The words are read on this computer, not on the phone.
        PluginSetting{std::nullopt, QStringLiteral("On this computer only"),
                      QStringLiteral("Found in the message's words, on this computer. Nothing is sent anywhere."),
                      false, &icons::lock},
    };
}

PluginSettingsPage ActionsPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("cyan");
    page.summary = [](const PluginPrefs&) { return QStringLiteral("Calendar, Maps, tracking, calls"); };
    page.blurb = QStringLiteral("Buttons under a message for what it says.");
    return page;
}

SlotFills ActionsPlugin::fills() const
{
    return {slot::messageUnder.fill([](QWidget* context, const MessagePlace& place, const PluginPrefs&) {
        QList<MessageAction> actions = actionsIn(place.facts.text, Clock::current().now());
        // Calendar, map and call are the phone's own.
        if (!Sms::onPhone()) {
            // Filtering comes after `actionsIn`, so its suppression rules have already been
            // applied to the full set.
            actions.removeIf(
                [](const MessageAction& action) { return action.kind != u"code" && action.kind != u"track"; });
        }
        // With nothing to offer, no widget is made, so the message gets no empty row.
        if (actions.isEmpty()) return QList<QWidget*>();
        return QList<QWidget*>{new ActionChips(std::move(actions), context)};
    })};
}

}  // namespace velan
