/*
 * Builds the pages and rows with which a user verifies a phone number, links a handle by a code
 * put in its profile, and adds or looks through watched handles. The open functions push a screen
 * holding a MeFacts, whose Me carries out the requests. Three screens redraw themselves from
 * member fields in refresh(), while the watch list describes its content in pane(). The number and
 * proof screens wait in coroutines: they set m_busy, catch a failure into a local string, and
 * touch their members again only after a QPointer shows the screen still exists. NumberScreen also
 * listens to Sms changes, so an arriving text can fill in and check the code.
 */
#include "settings/account_screens.h"

#include "components/field_core.h"
#include "components/input.h"
#include "components/pill_progress.h"
#include "core/core_log.h"
#include "core/model.h"
#include "core/sms.h"
#include "plugins/sign_in_code.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "settings/network_mark.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/navigator.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace velan {

namespace account_screens_parts {

// A page pushed with `build`, filling the new route's widget.
template <typename Screen>
void accountPush(QWidget* context, std::function<Screen*(QWidget* host)> build)
{
    // The builder is copied into the lambda, so it does not depend on the caller's arguments still
    // existing when the route is built. The screen goes inside `host` through a layout without
    // margins, and `host` itself is what is handed back.
    push(context, [build](QWidget* host) -> QWidget* {
        auto* screen = build(host);
        auto* fill = new QVBoxLayout(host);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(screen);
        return host;
    });
}

// The frame of an account page built of its own widgets: hue, finder and a scrolling column.
QWidget* accountFrame(QWidget* page, const QString& hue, QVBoxLayout** column)
{
    // The scope is tied to `page` itself, which lets AddWatchScreen::select() find it later among
    // the page's direct children and give it another hue.
    new verrin::VerrinScope(page, {{QStringLiteral("hue"), hue}});
    auto* finder = new SettingsFinder(page);
    new SettingsPaneScope(page, finder, false, std::nullopt);
    auto* content = new QWidget();
    auto* laid = new QVBoxLayout(content);
    // Margins and spacing come from the theme's tokens, so they are set in the look callback and
    // not once as fixed pixels.
    onLook(content, [laid](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        laid->setContentsMargins(side, px(t.space(2)), side, px(t.space(8)));
        laid->setSpacing(px(t.space(6)));
    });
    *column = laid;
    // The caller gets two things: the scroll area to place in a page, and through `column` the
    // layout inside it to which sections are added.
    return settingsScrollArea(content);
}

// Gives `screen` a layout without margins holding just `page`. A widget has one layout, so this is
// called once per screen.
void accountFill(QWidget* screen, QWidget* page)
{
    auto* fill = new QVBoxLayout(screen);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(page);
}

verrin::TextView* accountText(const QString& text = {})
{
    return new verrin::TextView(text, {});
}

// A standard row whose subtitle view the screen keeps to change it.
SettingRow* accountRow(const LucideIcon& icon, const QString& title, std::function<void()> onTap,
                       verrin::TextView* subtitle = nullptr)
{
    // `subtitle` may be null, for rows without a second line. A caller that passes a view keeps
    // its own pointer and alters the text later, as NumberScreen does with m_sendSubtitle.
    SettingRow::Options options;
    options.icon = new AppIcon(icon, 18, 2, true);
    options.title = title;
    options.subtitle = subtitle;
    options.onTap = std::move(onTap);
    return new SettingRow(std::move(options));
}

// Pops the route only while this screen is the one on top. A request may finish after another page
// was opened above it, and an unconditional pop would then take away that other page.
void accountClose(QWidget* screen)
{
    Route* route = Route::of(screen);
    if (route && route->isCurrent() && route->navigator()) route->navigator()->pop();
}

QString accountDigits(const QString& text)
{
    // Keeps ASCII 0 to 9 only, where QChar::isDigit() would also let through digits of other
    // scripts. "482 913" becomes "482913", and text without digits gives an empty string.
    QString out;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
    }
    return out;
}

// Parameters are taken by value because the coroutine's frame outlives the tap that started it,
// and references would dangle after the first wait. `busy` is shared with importRow(), which reads
// it for the row's title and disabled state.
QCoro::Task<> accountImport(QPointer<QWidget> context, QPointer<Me> me, QString network, QString label,
                            std::shared_ptr<bool> busy)
{
    // Leaving here, before the flag is raised, matters: a flag set without an import to clear it
    // would keep the row busy.
    if (!me) co_return;
    *busy = true;
    // Announces a change although no data has changed yet, so that listeners can redraw and the
    // row can pick up the raised flag.
    Q_EMIT me->changed();
    std::optional<QString> failure;
    int count = 0;
    try {
        auto importing = me->importFollows(network);
        count = co_await std::move(importing);
    } catch (...) {
        // The failure is kept as text so that the flag below is lowered on both paths, and the
        // toast comes after that.
        failure = Me::words(std::current_exception());
    }
    *busy = false;
    // Three outcomes are told apart: a failure shows its words, a nonzero count is named with the
    // network's label, and zero is reported as nobody new.
    if (failure) accountToast(context, *failure, true);
    else if (count != 0)
        accountToast(context, QStringLiteral("Watching for ") + QString::number(count) + QStringLiteral(" more from ") +
                                  label);
    else accountToast(context, QStringLiteral("Nobody new to add"));
    // `me` is tested again because it may have been destroyed during the wait. The flag is already
    // down by now, so a row rebuilt from this signal shows its idle title.
    if (me) Q_EMIT me->changed();
}

}  // namespace account_screens_parts

using namespace account_screens_parts;

void openNumberScreen(QWidget* context, const MeFacts& facts, std::optional<QString> number)
{
    // The facts and the number are captured by value, as the builder is stored in a std::function
    // and must not refer to this call's parameters. The other open functions do the same.
    accountPush<NumberScreen>(context, [facts, number](QWidget* host) { return new NumberScreen(facts, number, host); });
}

void openProofScreen(QWidget* context, const MeFacts& facts, const Network& network)
{
    accountPush<ProofScreen>(context, [facts, network](QWidget* host) { return new ProofScreen(facts, network, host); });
}

void openAddWatchScreen(QWidget* context, const MeFacts& facts)
{
    accountPush<AddWatchScreen>(context, [facts](QWidget* host) { return new AddWatchScreen(facts, host); });
}

void openWatchListScreen(QWidget* context, const MeFacts& facts, const Network& network)
{
    accountPush<WatchListScreen>(context,
                                 [facts, network](QWidget* host) { return new WatchListScreen(facts, network, host); });
}

PaneItem importRow(QWidget* context, const Network& network, const MeFacts& facts)
{
    // One import at a time per network, for as long as the process lives.
    static QHash<QString, std::shared_ptr<bool>> busyBy;
    // Indexing inserts a null pointer for a network seen for the first time, which the next line
    // fills. Rows built later for the same network id get the same flag, so an import started from
    // one row also blocks the others.
    std::shared_ptr<bool>& busy = busyBy[network.id];
    if (!busy) busy = std::make_shared<bool>(false);
    Me* me = facts.me.data();
    const QPointer<QWidget> at(context);
    const QPointer<Me> held(me);
    // A copy of the shared pointer, not the reference above: a reference into the QHash can dangle
    // once another network is inserted.
    const std::shared_ptr<bool> flag = busy;
    PaneItem row = PaneItem::row(&icons::download,
                                 *busy ? QStringLiteral("Reading who you follow…")
                                       : QStringLiteral("Bring in who I follow on ") + network.label,
                                 QLatin1Char('@') + (me ? me->links().value(network.id) : QString()),
                                 [at, held, network, flag]() {
                                     // The flag is read again at the tap, because the row may have
                                     // been built before an import began. accountImport() raises
                                     // it before its first wait, so a second tap finds it set.
                                     if (!*flag) spawn(accountImport(at, held, network.id, network.label, flag));
                                 });
    // A row is dead while its import runs, when there is no Me, and while Me is not ready.
    row.disabled = *busy || !me || !me->ready();
    return row;
}

PaneItem joinedRow(QWidget* context, const Joined& joined, const MeFacts& facts)
{
    // Copies are made of what the tap handler needs, since it runs long after the `joined`
    // reference has ended. The context and Me are held as QPointers instead, because they can be
    // destroyed while the row still exists.
    const Network network = networkOf(joined.p);
    const QPointer<QWidget> at(context);
    const QPointer<Me> held(facts.me);
    const QString handle = joined.h;
    PaneItem row = PaneItem::row(nullptr, QLatin1Char('@') + handle,
                                 network.label + QStringLiteral(" · joined ") + listWhen(joined.at), [at, held, network,
                                                                                                     handle]() {
                                     if (!at) return;
                                     QList<Choice> choices;
                                     // A network may have no profile address for a handle. The
                                     // choice is then left out, and the sheet starts with copying.
                                     if (const std::optional<QString> url = network.profile(handle)) {
                                         const QString address = *url;
                                         choices << Choice{QStringLiteral("Open their ") + network.label +
                                                               QStringLiteral(" profile"),
                                                           &icons::externalLink, [address]() { accountOpen(address); }};
                                     }
                                     choices << Choice{QStringLiteral("Copy handle"), &icons::copy, [at, handle]() {
                                                           accountCopy(at, handle, QStringLiteral("Copied"));
                                                       }};
                                     choices << Choice{QStringLiteral("Stop watching for them"), &icons::eyeOff,
                                                       [held, network, handle]() {
                                                           // Me is checked when the choice is made, not when
                                                           // the sheet opens, since the sheet can stay open for
                                                           // any length of time in between.
                                                           if (held) held->removeWatch(Watched{network.id, handle});
                                                       },
                                                       true};
                                     showChoices(at, choices,
                                                 QLatin1Char('@') + handle + QStringLiteral(" from ") + network.label +
                                                     QStringLiteral(" is on Velan Zududaviv. Ask them for their "
                                                                    "number there to start a conversation here."));
                                 });
    row.iconView = [network]() -> QWidget* { return new NetworkMark(network); };
    // The badge marks entries not yet seen; for the rest `badge` stays unset. It is a function
    // that makes a new pill at each call.
    if (!joined.seen) {
        row.badge = []() -> QWidget* {
            auto* pill = new verrin::VerrinPill(QStringLiteral("New"));
            pill->setTone(verrin::VerrinPillTone::neutral);
            pill->setVariant(verrin::VerrinPillVariant::soft);
            pill->setSize(verrin::VerrinPillSize::sm);
            return pill;
        };
    }
    return row;
}

// ---- the error caption

AccountErrorText::AccountErrorText(QWidget* parent) : QWidget(parent), m_text(accountText())
{
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_text);
    // The style is built from tokens, so the caption's size and error colour are renewed whenever
    // the look callback runs.
    onLook(this, [this](const verrin::Tokens& t) {
        m_text->setStyle(t.text(QStringLiteral("sm"), t.colorOf(QString::fromLatin1(kAccountErrorColor))));
    });
    // There is no message yet, so the caption starts hidden, the same state that setText() gives
    // for an empty string.
    setVisible(false);
}

// Empty text hides the widget, so a layout gives it no room. Callers can therefore pass an empty
// string for "no error" and need not handle visibility themselves.
void AccountErrorText::setText(const QString& text)
{
    m_text->setText(text);
    setVisible(!text.isEmpty());
}

QString AccountErrorText::text() const
{
    return m_text->text();
}

// ---- number verification

NumberScreen::NumberScreen(MeFacts facts, std::optional<QString> number, QWidget* parent)
    : QWidget(parent), m_facts(std::move(facts))
{
    // A number handed in is used only if it is whole after tidying; otherwise the field starts
    // empty and takes the focus. m_numberText starts equal to the field's content, so a change
    // report with the same text does not count as an edit.
    const QString start = tidyNumber(number.value_or(QString()));
    m_numberText = numberFits(start) ? showNumber(start) : QString();
    m_number = new verrin::VerrinTextController(m_numberText, this);
    m_code = new verrin::VerrinTextController(QString(), this);

    QVBoxLayout* column = nullptr;
    QWidget* body = accountFrame(this, QStringLiteral("green"), &column);

    verrin::VerrinInputOptions numberOptions;
    numberOptions.size = verrin::VerrinFieldSize::md;
    numberOptions.type = verrin::VerrinInputType::tel;
    numberOptions.controller = m_number;
    numberOptions.placeholder = QStringLiteral("+1 555 010 0199");
    numberOptions.semanticLabel = QStringLiteral("Your phone number");
    numberOptions.autofocus = m_numberText.isEmpty();
    numberOptions.onChanged = [this](const QString& text) { numberEdited(text); };
    numberOptions.onSubmitted = [this](const QString&) { spawn(send()); };
    m_numberInput = new verrin::VerrinInput(numberOptions);

    m_sendSubtitle = accountText();
    m_sendRow = accountRow(icons::messageSquare, QStringLiteral("Text me a code"), [this]() { spawn(send()); },
                           m_sendSubtitle);
    m_numberError = new AccountErrorText();
    m_numberSection = new PaneSection(
        {QStringLiteral("Your number"),
         accountText(QStringLiteral("A code is texted to this number, and coming back it shows the number is this "
                                    "phone's. The relay server and the texting service it uses see the number. "
                                    "Nobody else is told it.")),
         m_numberError,
         {new SettingRowBox(m_numberInput), m_sendRow}});
    column->addWidget(m_numberSection);

    verrin::VerrinInputOptions codeOptions;
    codeOptions.size = verrin::VerrinFieldSize::md;
    codeOptions.type = verrin::VerrinInputType::number;
    codeOptions.controller = m_code;
    codeOptions.placeholder = QStringLiteral("482 913");
    codeOptions.semanticLabel = QStringLiteral("The code from the text");
    // The limit leaves room for spacing: "482 913" has seven characters, of which check() keeps
    // the six digits.
    codeOptions.maxLength = 10;
    codeOptions.onSubmitted = [this](const QString&) { spawn(check()); };
    m_codeInput = new verrin::VerrinInput(codeOptions);
    m_checkRow = accountRow(icons::check, QStringLiteral("Check the code"), [this]() { spawn(check()); });
    m_againRow = accountRow(icons::refreshCw, QStringLiteral("Send it again"), [this]() { spawn(send()); });
    m_codeHeader = accountText();
    m_codeError = new AccountErrorText();
    m_codeSection = new PaneSection({QStringLiteral("The code"), m_codeHeader, m_codeError,
                                     {new SettingRowBox(m_codeInput), m_checkRow, m_againRow}});
    column->addWidget(m_codeSection);
    column->addStretch(1);

    m_page = new VelanPage({QStringLiteral("Verify your number"), nullptr, body, true, {}, nullptr, nullptr}, this);
    accountFill(this, m_page);

    QPointer<NumberScreen> self(this);
    // The listener holds a QPointer and tests it before starting arrived(), so a change reported
    // after the screen is gone does nothing. The subscription is kept in m_changes for the
    // destructor to cancel.
    m_changes = Sms::instance().changes().listen([self](const qint64& thread) {
        if (self) spawn(self->arrived(thread));
    });
    // The send row depends on me->ready() and me->texts(), so each change in Me redraws the
    // screen. The first refresh() comes last in the constructor because it touches widgets of both
    // sections.
    if (m_facts.me) connect(m_facts.me, &Me::changed, this, &NumberScreen::refresh);
    refresh();
}

NumberScreen::~NumberScreen()
{
    m_changes.cancel();
}

void NumberScreen::numberEdited(const QString& text)
{
    // Ignores reports that bring no new text. send() stores the field's text in m_numberText for
    // the same purpose, so that only a real edit ends the code step.
    if (text == m_numberText) return;
    m_numberText = text;
    if (!m_sentTo) return;
    // A new number: back to its step, and later texts wait for the next request.
    m_sentTo.reset();
    // Without m_sentAt, arrived() returns at once. This keeps a text meant for the former number
    // from being entered for the new one.
    m_sentAt.reset();
    m_error.reset();
    refresh();
}

// Redraws everything from the fields. m_sentTo alone decides the step: while it is empty the send
// row shows, and once it holds a number the code section does. Callers change the fields first and
// then call this.
void NumberScreen::refresh()
{
    Me* me = m_facts.me.data();
    const bool codeStep = m_sentTo.has_value();
    m_sendRow->setVisible(!codeStep);
    // The row works only if Me exists and reports texts(). Otherwise it is disabled and the
    // subtitle gives the reason: ready but without texting, or not connected, which also covers a
    // missing Me.
    if (me && me->texts()) {
        m_sendRow->setTitle(m_busy ? QStringLiteral("Sending…") : QStringLiteral("Text me a code"));
        m_sendSubtitle->setText({});
        m_sendRow->setDisabled(m_busy);
    } else {
        m_sendRow->setTitle(QStringLiteral("Text me a code"));
        m_sendSubtitle->setText(me && me->ready()
                                    ? QStringLiteral("Verifying a number by text isn't set up on the relay server yet.")
                                    : QStringLiteral("This needs the relay server, which isn't connected right now "
                                                     "(Settings › Network)."));
        m_sendRow->setDisabled(true);
    }
    m_sendSubtitle->setVisible(!m_sendSubtitle->text().isEmpty());
    // Both steps share m_error. It appears under the number before a code was sent and under the
    // code afterwards, with the other caption emptied and so hidden.
    m_numberError->setText(codeStep ? QString() : m_error.value_or(QString()));
    m_codeSection->setVisible(codeStep);
    if (codeStep) {
        m_codeHeader->setText(QStringLiteral("Texted to ") + showNumber(*m_sentTo) +
                              QStringLiteral(". It is read from the text as it arrives; you can type it too. It lasts "
                                             "ten minutes."));
    }
    m_codeError->setText(codeStep ? m_error.value_or(QString()) : QString());
    m_checkRow->setTitle(m_busy ? QStringLiteral("Checking…") : QStringLiteral("Check the code"));
    m_checkRow->setDisabled(m_busy);
    m_againRow->setDisabled(m_busy);
}

// Asks Me to text a code and moves to the code step when that succeeds. It serves "Text me a
// code", "Send it again" and the number field's submit. A failed resend leaves m_sentTo as it was,
// so the error then shows beside the code.
QCoro::Task<> NumberScreen::send()
{
    const QString number = tidyNumber(m_number->text());
    if (!numberFits(number)) {
        m_error = QStringLiteral("That doesn't look like a whole phone number. Write it with its country code, like "
                                 "+1 555 010 0199.");
        refresh();
        co_return;
    }
    QPointer<NumberScreen> self(this);
    QPointer<Me> me = m_facts.me;
    if (!me) co_return;
    m_busy = true;
    m_error.reset();
    // The time is taken before the request goes out, because the text may arrive before the reply
    // does. Taken afterwards, it could make codeIn() discard that text as too old.
    m_sentAt = Clock::current().nowMs();
    // Drops a code held over from an earlier request, so that it is not checked against the one
    // now starting.
    m_early.reset();
    refresh();
    std::optional<QString> sentTo;
    std::optional<QString> failure;
    try {
        auto texting = me->textCode(number);
        sentTo = co_await std::move(texting);
    } catch (...) {
        failure = Me::words(std::current_exception());
    }
    // The screen may have been closed during the wait. Until this test only locals are written;
    // the members below belong to a live screen.
    if (!self) co_return;
    if (sentTo) {
        m_sentTo = *sentTo;
        m_numberText = m_number->text();
        // Digits left from an earlier code would look like typing to arrived(), which would then
        // refuse to fill in the new one.
        m_code->clear();
    } else {
        m_error = failure;
    }
    m_busy = false;
    refresh();
    // Takes up a code that arrived() set aside while this request was under way. The exchange
    // empties m_early at the same time, so the code is used once.
    const std::optional<QString> early = std::exchange(m_early, std::nullopt);
    if (early && m_sentTo) {
        m_code->setText(*early);
        auto checking = check();
        co_await std::move(checking);
    }
}

QCoro::Task<> NumberScreen::check()
{
    // Nothing can be checked before a number was texted. Submitting the field, the row, an
    // arriving text and send() with an early code all come through here.
    if (!m_sentTo) co_return;
    const QString digits = accountDigits(m_code->text());
    // Spaces and other characters are already removed, so the test counts digits: "48 2" has three
    // and is refused without a request.
    if (digits.size() < 4) {
        m_error = QStringLiteral("Type the code from the text.");
        refresh();
        co_return;
    }
    QPointer<NumberScreen> self(this);
    QPointer<Me> me = m_facts.me;
    if (!me) co_return;
    // Copied because an edit of the number during the wait resets m_sentTo, while the toast below
    // still needs the number that was checked.
    const QString sentTo = *m_sentTo;
    m_busy = true;
    m_error.reset();
    refresh();
    std::optional<QString> failure;
    try {
        auto trying = me->tryCode(sentTo, digits);
        co_await std::move(trying);
    } catch (...) {
        failure = Me::words(std::current_exception());
    }
    if (!self) co_return;
    m_busy = false;
    if (!failure) {
        accountToast(this, showNumber(sentTo) + QStringLiteral(" is verified"));
        // Redraws before closing, since accountClose() leaves the page in place when another route
        // lies above it, and its rows must not stay busy.
        refresh();
        accountClose(this);
        co_return;
    }
    m_error = failure;
    refresh();
}

// Looks for a code in incoming messages no earlier than `since` whose text mentions "velan" in any
// letter case. Messages without a recognisable code are passed over, but meeting a code already in
// m_tried ends the search with nothing instead of moving on to another message.
std::optional<QString> NumberScreen::codeIn(const QList<Message>& messages, qint64 since)
{
    for (const Message& message : messages) {
        if (message.outgoing() || message.ms() < since) continue;
        if (!message.body().toLower().contains(QLatin1String("velan"))) continue;
        const std::optional<QString> code = signInCode(message.body());
        if (!code) continue;
        if (m_tried.contains(*code)) return std::nullopt;
        return code;
    }
    return std::nullopt;
}

QCoro::Task<> NumberScreen::arrived(qint64 thread)
{
    // No request is waiting for a text, or the thread id is negative, so there is nothing to read.
    // For the limit below, a request at 500,000 ms accepts messages from 500,000 when facts.phone
    // holds and from 380,000 otherwise, two minutes earlier.
    if (!m_sentAt || thread < 0) co_return;
    // The computer hears of the text later than the phone did.
    const qint64 since = m_facts.phone ? *m_sentAt : *m_sentAt - 120'000;
    QPointer<NumberScreen> self(this);
    std::optional<QString> code;
    try {
        auto looking = Sms::instance().conversation(thread);
        const std::optional<Conversation> conversation = co_await std::move(looking);
        // Each wait in this method is followed by a new test of `self`, since the screen can close
        // during either one and codeIn() reads its members.
        if (!self || !conversation) co_return;
        // Only a stranger's one-to-one text: a saved contact or a group could send a code that is not the relay's.
        if (conversation->group() || conversation->people().size() != 1) co_return;
        const std::optional<QString>& name = conversation->people().first().name();
        // A name that is present but empty counts as no name, so such a sender is still treated as
        // a stranger.
        if (name && !name->isEmpty()) co_return;
        auto reading = Sms::instance().messages(thread, 3);
        const QList<Message> messages = co_await std::move(reading);
        if (!self) co_return;
        code = codeIn(messages, since);
    } catch (...) {
        // A failed read is logged and not shown, because the user did not ask for it and can still
        // type the code.
        logLine(lcFriendNet(), QtDebugMsg,
                QStringLiteral("a changed conversation could not be read for a code: ") +
                    errorText(std::current_exception()));
        co_return;
    }
    if (!self || !code) co_return;
    // Recorded before the branches below, so that a further change in the same conversation does
    // not submit this code again.
    m_tried.insert(*code);
    // The text can overtake the reply to send(), when the number is not yet known or the screen is
    // busy. The code is set aside for send() to take up after its reply.
    if (!m_sentTo || m_busy) {
        m_early = code;
        co_return;
    }
    // A code the user is typing stays theirs.
    const QString typed = accountDigits(m_code->text());
    // An empty field or the very same code goes on to the check. With "4829" typed and "482913"
    // received, the field is left alone and nothing is submitted.
    if (!typed.isEmpty() && typed != *code) co_return;
    m_code->setText(*code);
    auto checking = check();
    co_await std::move(checking);
}

// ---- linking by proof

ProofScreen::ProofScreen(MeFacts facts, Network network, QWidget* parent)
    : QWidget(parent), m_facts(std::move(facts)), m_network(std::move(network))
{
    m_handle = new verrin::VerrinTextController(QString(), this);
    QVBoxLayout* column = nullptr;
    QWidget* body = accountFrame(this, m_network.hue, &column);

    verrin::VerrinInputOptions options;
    options.size = verrin::VerrinFieldSize::md;
    options.type = verrin::VerrinInputType::text;
    options.capitalization = verrin::TextCapitalization::none;
    options.controller = m_handle;
    options.placeholder = m_network.placeholder;
    options.semanticLabel = QStringLiteral("Your ") + m_network.label + QStringLiteral(" handle");
    options.autofocus = true;
    // Once a code is shown, editing the handle discards both the code and the handle it was made
    // for, because the code section must not go on offering a check for them. Reports of unchanged
    // text are ignored.
    options.onChanged = [this](const QString& text) {
        if (text == m_handleText) return;
        m_handleText = text;
        if (!m_proof) return;
        m_proof.reset();
        m_madeFor.reset();
        refresh();
    };
    options.onSubmitted = [this](const QString&) { spawn(getCode()); };
    auto* input = new verrin::VerrinInput(options);
    m_errorText = new AccountErrorText();
    m_getRow = accountRow(icons::keyRound, QStringLiteral("Get my code"), [this]() { spawn(getCode()); });
    column->addWidget(
        new PaneSection({QStringLiteral("Your handle"), nullptr, m_errorText, {new SettingRowBox(input), m_getRow}}));
    // An empty holder set above the stretch. refresh() puts the code section into it, so the
    // section keeps its place each time it is replaced.
    m_column = new QWidget();
    auto* codeColumn = new QVBoxLayout(m_column);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_column);
    column->addStretch(1);

    auto* page = new VelanPage({QStringLiteral("Link ") + m_network.label, nullptr, body, true, {}, nullptr, nullptr},
                               this);
    accountFill(this, page);
    refresh();
}

void ProofScreen::refresh()
{
    m_errorText->setText(m_error.value_or(QString()));
    m_getRow->setVisible(!m_proof);
    m_getRow->setTitle(m_busy ? QStringLiteral("Asking…") : QStringLiteral("Get my code"));
    m_getRow->setDisabled(m_busy);
    // The code's section changes with the code: made anew each time.
    if (m_codeSection) {
        m_codeSection->hide();
        // deleteLater() is needed because a tap on this section's own check row leads through
        // check() to this method. Deleting at once would destroy the row while its tap is still
        // being handled. Hiding it first keeps the old section from showing beside the new one.
        m_codeSection->deleteLater();
        m_codeSection = nullptr;
    }
    if (!m_proof || !m_madeFor) return;
    const QString code = *m_proof;
    QPointer<ProofScreen> self(this);
    QList<QWidget*> rows;
    // The handler keeps its own copy of the code and a QPointer to the screen, so it relies
    // neither on m_proof nor on the screen outliving the row.
    auto* copy = accountRow(icons::copy, code, [self, code]() {
        if (self) accountCopy(self, code, QStringLiteral("Code copied"));
    });
    copy->setValue(QStringLiteral("Copy"));
    rows << copy;
    // The link uses m_madeFor, the handle the code was issued for, and is left out when the
    // network has no profile address for it.
    if (const std::optional<QString> url = m_network.profile(*m_madeFor)) {
        const QString address = *url;
        rows << accountRow(icons::externalLink, QStringLiteral("Open my ") + m_network.label + QStringLiteral(" profile"),
                           [address]() { accountOpen(address); });
    }
    auto* checkRow = accountRow(icons::check, m_busy ? QStringLiteral("Checking…") : QStringLiteral("I've added it: check"),
                                [self]() {
                                    if (self) spawn(self->check());
                                });
    checkRow->setDisabled(m_busy);
    rows << checkRow;
    m_codeSection = new PaneSection(
        {QStringLiteral("Your code"),
         accountText(QStringLiteral("Put this code anywhere in ") + m_network.proofPlace +
                     QStringLiteral(" and save. That shows the account is yours: only its owner can change its "
                                    "profile. You can take the code out again once it's linked.")),
         nullptr, rows});
    m_column->layout()->addWidget(m_codeSection);
}

QCoro::Task<> ProofScreen::getCode()
{
    const QString handle = tidyHandle(m_handle->text());
    // The handle is tidied and tested for this network first, so a malformed one gets a hint with
    // the network's placeholder and no request is sent.
    if (!handleFits(m_network.id, handle)) {
        m_error = QStringLiteral("That doesn't look like a ") + m_network.label + QStringLiteral(" handle. It looks like ") +
                  m_network.placeholder + QLatin1Char('.');
        refresh();
        co_return;
    }
    QPointer<ProofScreen> self(this);
    QPointer<Me> me = m_facts.me;
    if (!me) co_return;
    m_busy = true;
    m_error.reset();
    refresh();
    std::optional<QString> code;
    std::optional<QString> failure;
    try {
        auto asking = me->proofCode(m_network.id, handle);
        code = co_await std::move(asking);
    } catch (...) {
        failure = Me::words(std::current_exception());
    }
    if (!self) co_return;
    if (code) {
        m_proof = code;
        // The code and its handle are stored together, and check() reads the handle from here and
        // not from the input field.
        m_madeFor = handle;
    } else {
        m_error = failure;
    }
    m_busy = false;
    refresh();
}

// Asks Me whether the code can be found for the handle it was issued for. After a failure m_proof
// and m_madeFor stay set, so the same code remains on show and can be checked again.
QCoro::Task<> ProofScreen::check()
{
    if (!m_proof || !m_madeFor) co_return;
    QPointer<ProofScreen> self(this);
    QPointer<Me> me = m_facts.me;
    if (!me) co_return;
    // A copy, because editing the field during the wait resets m_madeFor, and the toast still
    // names this handle.
    const QString handle = *m_madeFor;
    m_busy = true;
    m_error.reset();
    refresh();
    std::optional<QString> failure;
    try {
        auto checking = me->check(m_network.id, handle);
        co_await std::move(checking);
    } catch (...) {
        failure = Me::words(std::current_exception());
    }
    if (!self) co_return;
    m_busy = false;
    if (!failure) {
        accountToast(this, QLatin1Char('@') + handle + QStringLiteral(" on ") + m_network.label +
                               QStringLiteral(" is linked"));
        refresh();
        accountClose(this);
        co_return;
    }
    m_error = failure;
    refresh();
}

// ---- adding handles

AddWatchScreen::AddWatchScreen(MeFacts facts, QWidget* parent) : QWidget(parent), m_facts(std::move(facts))
{
    // Takes the first open network as the initial choice, which requires openNetworks() to hold at
    // least one entry.
    m_selected = openNetworks().first().id;
    const Network& network = networkOf(m_selected);
    QVBoxLayout* column = nullptr;
    QWidget* body = accountFrame(this, network.hue, &column);

    QList<QWidget*> where;
    for (const Network& each : openNetworks()) {
        const QString id = each.id;
        auto* pick = new Pick(id == m_selected, QStringLiteral("On ") + each.label, [this, id]() { select(id); });
        // The picks are stored in the order of openNetworks(); refresh() matches the two lists by
        // index and relies on that order.
        m_picks << pick;
        SettingRow::Options options;
        options.icon = new NetworkMark(each);
        options.title = each.label;
        options.trailing = pick;
        where << new SettingRow(std::move(options));
    }
    column->addWidget(new PaneSection({QStringLiteral("Where"), nullptr, nullptr, where}));

    auto* box = new QWidget();
    auto* stack = new QStackedLayout(box);
    // StackAll shows both widgets at once, with the hint lying over the editor as a placeholder.
    // The hint lets mouse events through, so a click on it still reaches the editor.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto* editor = new QPlainTextEdit();
    editor->setFrameShape(QFrame::NoFrame);
    editor->setTabChangesFocus(true);
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("background: transparent;"));
    QObject::connect(editor, &QPlainTextEdit::textChanged, this, [this, editor]() { setText(editor->toPlainText()); });
    auto* hint = new QLabel(QStringLiteral("@maya  @jonah  @rivers"));
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(editor);
    stack->addWidget(hint);
    stack->setCurrentWidget(editor);
    // Making the editor current brings it to the front of the stack, so the hint has to be raised
    // after that call.
    hint->raise();
    m_editor = editor;
    m_hint = hint;
    onLook(box, [box, editor, hint](const verrin::Tokens& t) {
        const verrin::TextStyle style = t.text(QStringLiteral("md"));
        const QFont font = verrin::fontOf(style);
        editor->setFont(font);
        hint->setFont(font);
        QPalette muted = hint->palette();
        muted.setColor(QPalette::WindowText, verrin::qcolorOf(t.color(token::ink3)));
        hint->setPalette(muted);
        // One text line with some leading, rounded up: a font height of 19 gives 26.6 and so 27.
        // The box may grow to ten such lines, 270 before margins, and is at least three lines or
        // 6rem high, whichever is more.
        const int line = int(std::ceil(QFontMetricsF(font).height() * 1.4));
        const int margin = hint->contentsMargins().top() + int(editor->document()->documentMargin());
        hint->setContentsMargins(margin, margin, margin, margin);
        box->setMinimumHeight(std::max(line * 3 + 2 * margin, int(t.lenOf(QStringLiteral("6rem")))));
        box->setMaximumHeight(line * 10 + 2 * margin);
    });
    m_header = accountText();
    m_addRow = accountRow(icons::plus, QStringLiteral("Watch for them"), [this]() { add(); });
    column->addWidget(new PaneSection({QStringLiteral("Handles"), m_header, nullptr, {new SettingRowBox(box), m_addRow}}));
    column->addStretch(1);

    m_page = new VelanPage({QStringLiteral("Add handles"), nullptr, body, true, {}, nullptr, nullptr}, this);
    accountFill(this, m_page);
    refresh();
}

// Changes the network for the whole page: the scope made by accountFrame() gets the new hue, and
// refresh() renews the picks, the header and the row title. The handles already typed are kept.
void AddWatchScreen::select(const QString& network)
{
    m_selected = network;
    if (auto* scope = findChild<verrin::VerrinScope*>(QString(), Qt::FindDirectChildrenOnly))
        scope->setAttributes({{QStringLiteral("hue"), networkOf(network).hue}});
    refresh();
}

void AddWatchScreen::setText(const QString& text)
{
    // The comparison stops a loop. Setting the editor's text fires textChanged, which calls this
    // method again with that same text, and the second call finds nothing to set.
    if (auto* editor = qobject_cast<QPlainTextEdit*>(m_editor); editor && editor->toPlainText() != text)
        editor->setPlainText(text);
    m_text = text;
    refresh();
}

void AddWatchScreen::refresh()
{
    const Network& network = networkOf(m_selected);
    const QList<Network> open = openNetworks();
    // The index is held within both lists, so a difference in length cannot read past either end.
    for (qsizetype i = 0; i < m_picks.size() && i < open.size(); ++i)
        static_cast<Pick*>(m_picks[i])->setSelected(open[i].id == m_selected);
    m_header->setText(QStringLiteral("One or many, separated by spaces, commas or new lines. On ") + network.label +
                      QStringLiteral(" a handle looks like ") + network.placeholder + QLatin1Char('.'));
    m_hint->setVisible(m_text.isEmpty());
    // Counts every handle split from the text, including malformed ones; add() sorts those out.
    // The title can therefore name a higher number than the toast does afterwards.
    const qsizetype n = Me::split(m_text).size();
    m_addRow->setTitle(n >= 1 ? QStringLiteral("Watch for ") + QString::number(n) + QStringLiteral(" on ") + network.label
                              : QStringLiteral("Watch for them"));
    m_addRow->setDisabled(n == 0);
}

void AddWatchScreen::add()
{
    Me* me = m_facts.me.data();
    if (!me) return;
    const Network& network = networkOf(m_selected);
    QStringList kept;
    qsizetype refused = 0;
    // Handles that do not fit the network are counted and left out, so one bad entry does not
    // block the rest.
    for (const QString& handle : Me::split(m_text)) {
        if (handleFits(network.id, handle)) kept << handle;
        else ++refused;
    }
    const int added = me->addWatch(network.id, kept);
    // The message is joined from up to two parts. With four handles, one malformed and three
    // added, it says it is watching for 3 and that 1 didn't look like a handle of the network.
    QStringList parts{added > 0 ? QStringLiteral("Watching for ") + QString::number(added) + QStringLiteral(" on ") +
                                      network.label
                                : QStringLiteral("Nothing new to add")};
    if (refused > 0)
        parts << QString::number(refused) + QStringLiteral(" didn't look like ") + network.label +
                     QStringLiteral(" handles");
    accountToast(this, parts.join(QStringLiteral(". ")));
    // When nothing was added the page stays open with its text, so the user can correct the
    // entries.
    if (added > 0) accountClose(this);
}

// ---- one network's watch list

WatchListScreen::WatchListScreen(MeFacts facts, Network network, QWidget* parent)
    : AccountPage(std::move(facts), network.label, network.hue, parent), m_network(std::move(network))
{
    // The base class is initialised before m_network, so it reads the label and hue before
    // `network` is moved from. By this call m_network is filled, as pane() needs.
    start();
}

// Builds the list afresh from Me: the watched handles of this network, with those that have also
// joined marked. Without a Me both collections stay empty and the pane shows the "Nobody" row.
SettingsPane WatchListScreen::pane()
{
    Me* me = this->me();
    QList<Watched> entries;
    // Joined handles are gathered in a set, so marking a row is a single lookup and not a walk
    // through the joined list for each entry.
    QSet<QString> here;
    if (me) {
        for (const Watched& w : me->watched()) {
            if (w.p == m_network.id) entries << w;
        }
        for (const Joined& j : me->joined()) {
            if (j.p == m_network.id) here.insert(j.h);
        }
    }
    // The title gives the full number of entries, even when fewer rows are shown below.
    setTitle(m_network.label + QStringLiteral(" · ") + QString::number(entries.size()));
    QList<PaneItem> rows;
    if (entries.isEmpty())
        rows << PaneItem::row(nullptr, QStringLiteral("Nobody"), QStringLiteral("Add handles from Friends joining."));
    const QPointer<QWidget> at(this);
    const QPointer<Me> held(me);
    const Network network = m_network;
    for (qsizetype i = 0; i < entries.size() && i < kShown; ++i) {
        // Copied because the row's handlers run after `entries` is gone, and removeWatch() needs
        // the whole entry.
        const Watched entry = entries[i];
        PaneItem row = PaneItem::row(nullptr, QLatin1Char('@') + entry.handle, {}, [at, held, network, entry]() {
            if (!at) return;
            QList<Choice> choices;
            if (const std::optional<QString> url = network.profile(entry.handle)) {
                const QString address = *url;
                choices << Choice{QStringLiteral("Open profile"), &icons::externalLink,
                                  [address]() { accountOpen(address); }};
            }
            choices << Choice{QStringLiteral("Stop watching for them"), &icons::eyeOff,
                              [held, entry]() {
                                  if (held) held->removeWatch(entry);
                              },
                              true};
            showChoices(at, choices, QLatin1Char('@') + entry.handle + QStringLiteral(" on ") + network.label);
        });
        if (here.contains(entry.handle)) row.value = QStringLiteral("Here");
        rows << row;
    }
    SettingsPane out{PaneItem::card({}, rows)};
    // Entries past kShown get no row, only a closing line with their number: five more than kShown
    // reads "And 5 more."
    if (entries.size() > kShown) {
        const QString more =
            QStringLiteral("And ") + QString::number(entries.size() - kShown) + QStringLiteral(" more.");
        out << PaneItem::views(QStringLiteral("more ") + more, [more](QWidget*) {
            auto* line = new verrin::TextView(more, {});
            line->setObjectName(QStringLiteral("watch-list-more"));
            line->setAlignment(Qt::AlignHCenter);
            onLook(line, [line](const verrin::Tokens& t) {
                line->setStyle(t.text(QStringLiteral("sm"), t.color(token::ink3)));
            });
            return QList<QWidget*>{line};
        });
    }
    return out;
}

}  // namespace velan
