/*
 * Spots texts that ask something, offers short answers to them, and sets reminders for texts that
 * promise something. Word patterns decide this: asksSomething() lies behind the "asks" tag, which
 * the section then filters on, while repliesFor() and promiseIn() choose what stands above the
 * composer. The promise chip and the message menu both end in Sms::remind() and then say whether
 * it worked. Times are reckoned from RepliesPlugin::now(), so they are local.
 */
#include "plugins/replies_plugin.h"

#include "core/sms.h"
#include "plugins/conversation_plugins.h"
#include "plugins/plugin_chips.h"
#include "plugins/plugin_hosts.h"
#include "plugins/plugins_log.h"
#include "plugins/text_patterns.h"
#include "plugins/when_in.h"
#include "shell/art/icons.h"
#include "shell/ui/common/scope.h"
#include "velan/clock.h"
#include "velan/error.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace velan {

namespace {

// Every pattern runs on the lower-cased text.
const char16_t kRepliesQuestionWord[] =
    u"^(?:are|is|can|could|will|would|do|does|did|have|has|should|shall|want|wanna|when|where|what|who|why|how)\\b";
// Not tied to the start, so "ok, let me know" fits. The lookbehind keeps a phrase from starting
// inside a longer word.
const char16_t kRepliesWaiting[] =
    u"(?<![a-z])(?:let me know|lmk|get back to me|text me back|call me back|thoughts\\b|rsvp)";
// A subset of the question words, tied to the start: "can you come" fits, "so can you come" does
// not.
const char16_t kRepliesYesNo[] = u"^(?:are|is|can|could|will|would|do|does|did|have|has|should|want|wanna)\\b";
// Both the straight and the curly apostrophe count. A bare "will" counts only as the first word,
// where "I" was left out: "will send it" fits, "he will send it" does not.
const char16_t kRepliesPromise[] =
    u"(?<![a-z])(?:i['\u2019]ll|i will|will do|i can|let me|i['\u2019]m going to|gonna)(?![a-z])|^(?:will|gonna) ";
// Open at the end on purpose of inflection: "calling" and "booked" fit, while the lookbehind turns
// away "recall".
const char16_t kRepliesDeed[] = u"(?<![a-z])(?:send|call|text|check|look|get back|email|bring|pay|book|ask|find|share"
                                u"|grab|pick up|drop off)";
// Closed on both sides, so "sooner" is not "soon".
const char16_t kRepliesLater[] = u"(?<![a-z])(?:later|soon|in a bit|after work)(?![a-z])";

// Holds pointers to string literals, which live as long as the program. repliesFor() reads all
// three replies, so an entry with fewer would leave it a null pointer.
struct RepliesRule {
    const char16_t* pattern;
    const char16_t* replies[3];
};

// The fixed sets that a pattern alone decides, in order of precedence.
const RepliesRule kRepliesRules[] = {
    {u"(?<![a-z])(?:thanks|thank you|thx|ty|appreciate)(?![a-z])",
     {u"You're welcome!", u"Anytime \U0001F60A", u"No problem"}},
    {u"how (?:are|r) (?:you|u)|how\\x27s it going|how have you been|what\\x27s up|wyd",
     {u"Good, you?", u"Doing well!", u"Busy but good"}},
    {u"(?<![a-z])(?:where are you|where r u|eta|how long|how far|almost here|you close)(?![a-z])",
     {u"On my way", u"5 minutes away", u"Running late, sorry!"}},
    {u"(?<![a-z])(?:call me|can you call|give me a call|ring me)(?![a-z])",
     {u"Calling now", u"Can't talk, text me?", u"Call you soon"}},
    {u"(?<![a-z])(?:love you|miss you|luv u|ily)(?![a-z])", {u"\u2764\uFE0F", u"Love you too", u"Miss you too"}},
    {u"(?<![a-z])(?:happy birthday|congrats|congratulations)(?![a-z])",
     {u"Thank you! \U0001F389", u"Thanks so much!", u"\U0001F60A"}},
    {u"(?<![a-z])(?:sorry|my bad|apologi)", {u"No worries!", u"All good", u"It's okay"}},
};

// Passes on the reference it gets, so it relies on ecmaPattern() handing out an expression that
// outlives the temporary string built here.
const QRegularExpression& repliesPattern(const char16_t* source)
{
    return ecmaPattern(QString::fromUtf16(source), Letters::exact);
}

QStringList repliesList(std::initializer_list<const char16_t*> replies)
{
    QStringList out;
    for (const char16_t* reply : replies) out.append(QString::fromUtf16(reply));
    return out;
}

// Counts ASCII digits only and skips blanks, brackets and signs, so a number's formatting does not
// matter. A five-digit short code gives 5, a name without digits 0.
qsizetype repliesDigits(const QString& address)
{
    return std::count_if(address.cbegin(), address.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A row of chips that scrolls sideways, also with a vertical wheel.
class RepliesRow : public QScrollArea {
public:
    explicit RepliesRow(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The chips keep their own width; resized to the viewport they would be squeezed and there
        // would be nothing to scroll.
        setWidgetResizable(false);
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The chips are the stops; the strip that scrolls them is none of its own.
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override
    {
        // Until setWidget() is called the hint is an invalid size, which layouts read as no
        // preference.
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), content.height()};
    }
    // With no least width, long replies scroll instead of forcing the window wider.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        QScrollBar* bar = horizontalScrollBar();
        // A sideways delta wins, else the vertical one is used. Turning down gives a negative
        // delta, so it moves right: from 40, a step of -120 leads to 160. The scroll bar clamps
        // the value to its range.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        // Accepted even at either end of the row, so the wheel does not go on to scroll what lies
        // around it.
        event->accept();
    }
};

void repliesReminderFailed(std::exception_ptr error)
{
    qCWarning(lcPlugins).noquote() << "a reminder could not be set:" << errorText(error);
}

// Takes its arguments by value because they must last in the coroutine while the phone answers,
// when the widget that started it may be gone. The QPointer turns null in that case instead of
// dangling.
QCoro::Task<> repliesAskReminder(qint64 thread, QString title, QString body, QDateTime at, QPointer<QWidget> chip)
{
    // Stays false when the request throws, so an exception and a refusal end in the same words;
    // only the exception is logged.
    bool set = false;
    try {
        auto asked = Sms::instance().remind(thread, std::move(title), std::move(body), std::move(at));
        set = co_await std::move(asked);
    } catch (...) {
        repliesReminderFailed(std::current_exception());
    }
    pluginSay(chip, set ? QStringLiteral("I'll remind you") : QStringLiteral("Couldn't set the reminder"));
}

}  // namespace

// Works on a trimmed copy because the question words are tied to the start, where a leading blank
// would hide them. Blank text asks nothing.
bool asksSomething(const QString& text)
{
    const QString t = ecmaTrimmed(text).toLower();
    if (t.isEmpty()) return false;
    // A question mark anywhere is enough, even in the middle, and spares the patterns.
    if (t.contains(u'?')) return true;
    const PatternSubject subject(t);
    return subject.found(repliesPattern(kRepliesQuestionWord)) || subject.found(repliesPattern(kRepliesWaiting));
}

// Goes from the narrowest set to the widest and returns at the first that fits, ending in a set
// that needs no match, so there are three replies for whatever text comes in.
QStringList repliesFor(const QString& text)
{
    const PatternSubject t(ecmaTrimmed(text).toLower());
    // Table order decides between rules: "Thanks! Where are you?" gets the answers to thanks, not
    // "On my way".
    for (const RepliesRule& rule : kRepliesRules) {
        if (t.found(repliesPattern(rule.pattern)))
            return repliesList({rule.replies[0], rule.replies[1], rule.replies[2]});
    }
    const bool asks = asksSomething(text);
    // Stands before the test for a time, so "Can you come at 6?" is answered with yes or no even
    // though it may name a time.
    if (asks && t.found(repliesPattern(kRepliesYesNo))) return repliesList({u"Yes", u"No", u"Let me check"});
    // Whether a time is named does not depend on when it is read.
    const bool names = whenIn(text, RepliesPlugin::now()).has_value();
    if (names && asks) return repliesList({u"Sounds good!", u"Works for me", u"Can we do later?"});
    if (asks) return repliesList({u"Let me check", u"Not sure", u"I'll get back to you"});
    if (names) return repliesList({u"Sounds good!", u"See you then", u"Perfect"});
    return repliesList({u"\U0001F44D", u"Sounds good", u"Haha"});
}

// Needs a promise and a deed in the same text, then a time. A named time still to come is
// preferred, then a vague word such as "later"; with neither there is no offer.
std::optional<ReminderChoice> promiseIn(const QString& text, const QDateTime& now)
{
    const QString lower = text.toLower();
    const PatternSubject t(lower);
    // Trimmed for this pattern alone, since part of it is tied to the start; the deed and "later"
    // patterns are not.
    if (!PatternSubject(ecmaTrimmed(lower)).found(repliesPattern(kRepliesPromise))) return std::nullopt;
    if (!t.found(repliesPattern(kRepliesDeed))) return std::nullopt;
    // A time already past is passed over, and the text may still count through "later" or "soon".
    if (const std::optional<FoundTime> when = whenIn(text, now); when && when->at > now) {
        // A day without an hour is reminded at 9:00 that day, a set time 15 minutes ahead: 15:00
        // gives 14:45.
        QDateTime at = when->allDay ? QDateTime(when->at.date(), QTime(9, 0)) : when->at.addSecs(-15 * 60);
        // Keeps the reminder in the future. At 14:50 the 14:45 reminder for 15:00 has gone by, so
        // it falls on 15:00 itself, which was checked to be after now.
        if (at <= now) at = when->at;
        // The label names the time found in the text, not the earlier moment of the reminder.
        return ReminderChoice{at, whenLabel(when->at, when->allDay, now)};
    }
    if (t.found(repliesPattern(kRepliesLater))) return ReminderChoice{now.addSecs(3 * 3600), QStringLiteral("Later")};
    return std::nullopt;
}

// Builds evening and morning from a date and a clock time instead of adding hours, so they stay at
// 18:00 and 9:00 when the clocks change overnight. From 17:00 on the evening offered is
// tomorrow's; at 17:00 sharp, today's would be the same moment as "In an hour".
QList<ReminderChoice> remindTimes(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    const QDate tomorrow = today.addDays(1);
    return {
        ReminderChoice{local.addSecs(3600), QStringLiteral("In an hour")},
        local.time().hour() >= 17
            ? ReminderChoice{QDateTime(tomorrow, QTime(18, 0)), QStringLiteral("Tomorrow evening")}
            : ReminderChoice{QDateTime(today, QTime(18, 0)), QStringLiteral("This evening")},
        ReminderChoice{QDateTime(tomorrow, QTime(9, 0)), QStringLiteral("Tomorrow morning")},
    };
}

// ReplyChips

ReplyChips::ReplyChips(const QStringList& replies, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new RepliesRow(this);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    auto* row = new QWidget();
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // Holds the row at exactly the size its chips need, as the scroll area does not size it.
    line->setSizeConstraint(QLayout::SetFixedSize);
    PluginChip::Look look;
    look.size = QStringLiteral("sm");
    look.weight = QStringLiteral("medium");
    for (const QString& reply : replies) {
        auto* chip = new PluginChip(
            reply, look,
            [this, reply] {
                // The thread is looked up at the press, not when the chip is built; without one
                // above, the press does nothing.
                if (PluginThread* thread = PluginThread::of(this)) thread->writeIn(reply);
            },
            QStringLiteral("Reply: ") + reply, row);
        // Kept for chips() only; the row is the parent and deletes them.
        m_chips.append(chip);
        line->addWidget(chip);
    }
    m_scroll->setWidget(row);
    row->setAutoFillBackground(false);  // the scroll area fills what it is given
    outer->addWidget(m_scroll);
    // The order matters: the spacing changes the layout's hint, activate() applies it, and only
    // then do the row's size and the strip's height come out right. updateGeometry() lets the
    // layout around the strip ask for its new hint.
    onLook(this, [this, line](const verrin::Tokens& t) {
        line->setSpacing(px(t.space(2)));
        line->activate();
        m_scroll->widget()->adjustSize();
        m_scroll->setFixedHeight(m_scroll->widget()->sizeHint().height());
        m_scroll->updateGeometry();
    });
}

// PromiseChip

PromiseChip::PromiseChip(qint64 thread, QString name, QString text, ReminderChoice choice, QWidget* parent)
    : QWidget(parent), m_thread(thread), m_name(std::move(name)), m_text(std::move(text)), m_choice(std::move(choice))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    PluginChip::Look look;
    look.icon = &icons::bell;
    // Only "Later" is put in lower case to fit the sentence; doing so to each label would turn "9
    // AM" into "9 am".
    const QString when = m_choice.label == u"Later" ? QStringLiteral("later") : m_choice.label;
    m_chip = new PluginChip(
        QStringLiteral("You promised something \u00b7 remind me ") + when, look, [this] { remind(); }, {}, this);
    // Left alignment and the stretch after it keep the chip at its own width.
    line->addWidget(m_chip, 0, Qt::AlignLeft);
    line->addStretch(1);
}

void PromiseChip::remind()
{
    QString title = QStringLiteral("Follow up");
    if (!m_name.isEmpty()) title += QStringLiteral(" with ") + m_name;
    // The coroutine gets copies of the thread, text and time, so this widget may be destroyed
    // before the answer comes.
    spawn(repliesAskReminder(m_thread, title, m_text, m_choice.at, QPointer<QWidget>(this)));
}

// RepliesPlugin

RepliesPlugin::RepliesPlugin()
    : NamedPlugin(QStringLiteral("replies"), QStringLiteral("Replies"),
                  QStringLiteral("A Needs a reply tab, replies to choose from over the composer, and reminders to "
                                 "follow up."),
                  icons::reply)
{}

QDateTime RepliesPlugin::now()
{
    // Local time is needed by the callers: promiseIn() and remindTimes() set 9:00 and 18:00 by the
    // local clock.
    return Clock::current().now().toLocalTime();
}

QList<PluginSetting> RepliesPlugin::settings() const
{
    return {
        PluginSetting{QStringLiteral("tab"), QStringLiteral("Needs a reply tab"),
                      QStringLiteral("Unread conversations whose newest text asks you something."), true,
                      &icons::reply},
        PluginSetting{QStringLiteral("suggest"), QStringLiteral("Replies to choose from"),
                      QStringLiteral("Three short replies over the composer, under a text that waits for an answer."),
                      true, &icons::messageSquare},
        PluginSetting{QStringLiteral("nudge"), QStringLiteral("Reminders to follow up"),
                      QStringLiteral("Remind me in a message's menu, and an offer after a text of yours that promises "
                                     "something."),
                      true, &icons::bell},
        // The words are read on this computer, not on the phone.
        PluginSetting{std::nullopt, QStringLiteral("On this computer only"),
                      QStringLiteral("Worked out from the words, on this computer. Nothing is sent anywhere."), false,
                      &icons::lock},
    };
}

PluginSettingsPage RepliesPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("blue");
    page.summary = [](const PluginPrefs& prefs) {
        QStringList parts;
        if (prefs.flag(QStringLiteral("tab"))) parts.append(QStringLiteral("Needs a reply"));
        if (prefs.flag(QStringLiteral("suggest"))) parts.append(QStringLiteral("Suggestions"));
        if (prefs.flag(QStringLiteral("nudge"))) parts.append(QStringLiteral("Reminders"));
        return parts.join(QStringLiteral(" \u00b7 "));
    };
    page.blurb = QStringLiteral("Keeping up with the people waiting on you.");
    return page;
}

QList<ListSection> RepliesPlugin::sections() const
{
    ListSection reply;
    reply.id = QStringLiteral("reply");
    reply.title = QStringLiteral("Needs a reply");
    reply.icon = &icons::reply;
    reply.leavesMessages = false;  // its conversations show in Messages too
    // From a saved contact, or from full phone numbers only: short codes and names never wait on you.
    reply.takes = [](const MessageFacts& facts, const TagSet& tags, const PluginPrefs& prefs) {
        // The tag is set by classifiers() whether or not the tab is on; the switch is applied only
        // here.
        if (!prefs.flag(QStringLiteral("tab")) || !facts.unread || !tags.has(QStringLiteral("asks"))) return false;
        // A contact passes at once. Otherwise each sender needs ten digits, so one short code
        // among them keeps the conversation out; an empty list of senders passes.
        return facts.contact || std::all_of(facts.senders.cbegin(), facts.senders.cend(), [](const QString& address) {
                   return repliesDigits(address) >= 10;
               });
    };
    return {reply};
}

QList<Classifier> RepliesPlugin::classifiers() const
{
    return {[](const MessageFacts& facts) {
        // Where the direction is not known, the text is treated as incoming. The tag's name must
        // match the one sections() asks for.
        if (facts.group || facts.outgoing.value_or(false) || !asksSomething(facts.text)) return QList<Tag>();
        return QList<Tag>{Tag{QStringLiteral("asks"), std::nullopt}};
    }};
}

// Holds the host by shared pointer so that it is still there to speak through once the phone has
// answered.
QCoro::Task<> RepliesPlugin::remind(std::shared_ptr<PluginHost> host, qint64 thread, QString text, QDateTime at,
                                    QString label)
{
    bool set = false;
    try {
        auto asked = Sms::instance().remind(thread, QStringLiteral("Follow up"), std::move(text), std::move(at));
        set = co_await std::move(asked);
    } catch (...) {
        repliesReminderFailed(std::current_exception());
    }
    host->say(set ? QStringLiteral("I'll remind you ") + label.toLower() : QStringLiteral("Couldn't set the reminder"));
}

SlotFills RepliesPlugin::fills() const
{
    auto composer = slot::composerAbove.fill([](QWidget* context, const ComposerPlace& place,
                                                const PluginPrefs& prefs) {
        // Once something is typed, neither kind of chip is offered.
        if (!place.draft.isEmpty()) return QList<QWidget*>();
        // Replies come before the promise chip. With suggestions off, or an incoming text of
        // blanks only, the promise is still tried.
        if (place.lastIncoming && prefs.flag(QStringLiteral("suggest")) && !ecmaTrimmed(*place.lastIncoming).isEmpty())
            return QList<QWidget*>{new ReplyChips(repliesFor(*place.lastIncoming), context)};
        // The promise chip is the phone's: only it can set a reminder.
        if (place.lastMine && prefs.flag(QStringLiteral("nudge")) && Sms::onPhone()) {
            if (const std::optional<ReminderChoice> choice = promiseIn(*place.lastMine, now()))
                return QList<QWidget*>{new PromiseChip(place.thread, place.name, *place.lastMine, *choice, context)};
        }
        return QList<QWidget*>();
    });
    auto menu = slot::messageMenu.fill([](const MessagePlace& place, const PluginPrefs& prefs) {
        QList<PluginAction> actions;
        if (!Sms::onPhone() || !prefs.flag(QStringLiteral("nudge"))) return actions;
        // Copied out of `place`, since the action runs later, when that reference may no longer
        // hold.
        const qint64 thread = place.facts.thread;
        const QString text = place.facts.text;
        // The times are fixed when the menu is built, so "In an hour" counts from then and not
        // from the press.
        for (const ReminderChoice& choice : remindTimes(now())) {
            PluginAction action;
            action.label = QStringLiteral("Remind me ") + choice.label.toLower();
            action.icon = &icons::bell;
            action.run = [thread, text, choice](std::shared_ptr<PluginHost> host) {
                return remind(std::move(host), thread, text, choice.at, choice.label);
            };
            actions.append(action);
        }
        return actions;
    });
    return {composer, menu};
}

}  // namespace velan
