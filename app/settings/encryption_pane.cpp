/*
 * Builds the encryption section twice from the same facts: as live widgets through encryptionPane,
 * and as plain descriptions through encryptionFound. Both draw on the constants below and branch
 * on the same two facts, whether this is the phone build and whether a key exists, so their cards
 * have to be changed together. Taps on a person go to the choice sheet, while a new key is
 * confirmed in a sheet and then made by a coroutine that resets, refreshes and reports, in that
 * order.
 */
#include "settings/encryption_pane.h"

#include "components/switch.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "settings/kit/encryption_choices.h"
#include "settings/kit/settings_rows.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/view/exact_lines.h"

#include "velan/error.h"
#include "velan/log_line.h"

#include <QPointer>

namespace velan {

namespace encryption_pane_parts {

// The pane's own words: the views show them and the search reads them.
const QString kEncryptionWhatItIs = QStringLiteral("What it is");
const QString kEncryptionTexts = QStringLiteral("Encrypted texts");
const QString kEncryptionTextsText = QStringLiteral(
    "With someone who also has Velan Zududaviv, your texts go sealed so only your two phones can read "
    "them. Not your carrier, and not another app on either phone.");
const QString kEncryptionNotCovered = QStringLiteral("What it doesn't cover");
const QString kEncryptionNotCoveredText = QStringLiteral(
    "One person at a time: group conversations and pictures go as they always have. The keys travel by text, so "
    "compare the safety number in person or on a call to be sure nobody swapped one. There is no forward secrecy: "
    "this is not Signal's protocol. A sealed text is longer, so it can cost more texts. To any other app a sealed "
    "text is a line of letters.");
const QString kEncryptionFinding = QStringLiteral("Finding each other");
const QString kEncryptionFind = QStringLiteral("Find people who have Velan Zududaviv");
const QString kEncryptionFindText = QStringLiteral(
    "When someone you text has Velan Zududaviv too, the two phones recognise each other, and the conversation shows a "
    "banner offering to encrypt it. Off, your phone says nothing of itself, and you turn encryption on from a "
    "conversation's header.");
const QString kEncryptionFindCaption = QStringLiteral(
    "The hello is three invisible characters at the end of a text, now and then, and only where they add nothing to "
    "what the text costs. Every other app draws them as nothing. Nothing else is sent: encryption starts only when "
    "one of you taps Turn on, which sends a key, and the other accepts. The safety number is how you check nobody is "
    "in the middle.");
const QString kEncryptionPeople = QStringLiteral("People");
const QString kEncryptionNobody = QStringLiteral(
    "Nobody yet. A conversation with someone who has Velan Zududaviv offers it in a banner, or open any conversation, "
    "tap the name at the top, and choose Encryption.");
// Stands in for the key's own rows where onPhone is false; the two are never shown together.
const QString kEncryptionHeld = QStringLiteral("Your phone holds the key");
const QString kEncryptionHeldText = QStringLiteral(
    "The key, a new one, and finding people who have Velan Zududaviv are set on the phone, under Settings › "
    "Encryption.");
const QString kEncryptionThisPhone = QStringLiteral("This phone");
const QString kEncryptionThisPhoneCaption = QStringLiteral(
    "A new key ends encryption with everyone. Each conversation is exchanged again to go on, and texts "
    "sealed under the old key can no longer be opened.");
const QString kEncryptionKey = QStringLiteral("This phone's key");
// The subtitle while facts.mine holds a name; kEncryptionNoKeyText takes its place when it is
// empty.
const QString kEncryptionKeyText = QStringLiteral("A short name for it. The private half never leaves this phone.");
const QString kEncryptionNoKeyText = QStringLiteral("Made the first time you send your key to someone.");
const QString kEncryptionNewKey = QStringLiteral("New key for this phone");

QWidget* encryptionText(const QString& text)
{
    return new verrin::TextView(text, {});
}

// A row that informs and does nothing: it gets no onTap, value or trailing widget. Rows that act
// fill their own Options instead.
SettingRow* encryptionRow(const LucideIcon& icon, const QString& title, const QString& subtitle)
{
    SettingRow::Options row;
    row.icon = new AppIcon(icon, 18, 2, true);
    row.title = title;
    row.subtitle = encryptionText(subtitle);
    return new SettingRow(std::move(row));
}

// Runs after awaits, when the row that started the work may be deleted or hidden, so both are
// checked before the toast is raised. An exception from toast ends here as a debug line, because
// the key change it reports has already finished or failed.
void encryptionPaneToast(const QPointer<QWidget>& context, const QString& text, bool danger)
{
    if (!context || !context->isVisible()) return;
    try {
        toast(context, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& error) {
        qCDebug(lcShell) << "an encryption toast had nowhere to show:" << error.what();
    }
}

// The parameters are taken by value because the coroutine outlives the tap handler that spawns it:
// its frame then holds its own guarded pointer and its own copy of refresh across the awaits.
QCoro::Task<> encryptionNewKey(QPointer<QWidget> context, std::function<Future<void>()> refresh)
{
    // Keeps the error text past the handler, since C++ does not allow co_await inside a catch
    // block and the refresh below has to be awaited.
    std::optional<QString> failure;
    try {
        auto resetting = Sms::instance().e2eReset();
        co_await std::move(resetting);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Reached after a failed reset as well, so the pane is fetched again whatever happened. An
    // empty refresh is skipped.
    if (refresh) {
        const Future<void> refreshed = refresh();
        try {
            co_await refreshed;
        } catch (...) {
            // A failed refresh is only logged. It leaves `failure` untouched, so the toast below
            // still tells how the reset itself went.
            logLine(lcShell(), QtDebugMsg,
                    QStringLiteral("the encryption pane could not be refreshed: ") + errorText(std::current_exception()));
        }
    }
    if (failure) {
        encryptionPaneToast(context, QStringLiteral("Couldn't make a new key: ") + *failure, true);
    } else {
        encryptionPaneToast(context, QStringLiteral("This phone has a new key"), false);
    }
}

}  // namespace encryption_pane_parts

using namespace encryption_pane_parts;

// The order of the sections is the order of the appends: what it is, finding (phone build),
// people, then either the note that the phone holds the key or the key's own rows.
QList<QWidget*> encryptionPane(QWidget* context, const EncryptionFacts& facts, std::function<Future<void>()> refresh)
{
    Q_UNUSED(context);
    QList<QWidget*> out;
    out << new PaneSection({kEncryptionWhatItIs,
                            nullptr,
                            nullptr,
                            {encryptionRow(icons::lock, kEncryptionTexts, kEncryptionTextsText),
                             encryptionRow(icons::info, kEncryptionNotCovered, kEncryptionNotCoveredText)}});

    if (facts.onPhone) {
        const QString label = kEncryptionFind;
        auto* toggle = new verrin::VerrinSwitch();
        toggle->setLabel(label);
        // The switch's handler runs long after this call, so it holds a guarded pointer: if the
        // AppState is gone by then, a flip still moves the switch but stores nothing.
        const QPointer<AppState> state(facts.state);
        // Finding counts as on when the flag was never set, and also when no AppState was given.
        // The key here and the one in the handler must stay the same, or a flip would not be read
        // back.
        toggle->setValue(state ? state->flag(QStringLiteral("e2e_detect"), true) : true);
        toggle->setOnChanged([state, toggle](bool on) {
            toggle->setValue(on);
            if (state) state->setFlag(QStringLiteral("e2e_detect"), on);
        });
        SettingRow::Options row;
        row.icon = new AppIcon(icons::sparkles, 18, 2, true);
        row.title = label;
        row.subtitle = encryptionText(kEncryptionFindText);
        row.trailing = toggle;
        out << new PaneSection(
            {kEncryptionFinding, nullptr, encryptionText(kEncryptionFindCaption), {new SettingRow(std::move(row))}});
    }

    // Adapts refresh to the plain callback the choice sheet takes: the returned future is dropped,
    // so nobody waits for this refresh.
    const std::function<void()> changed = [refresh]() {
        if (refresh) refresh();
    };
    QList<QWidget*> people;
    for (const E2eState& state : facts.people) {
        // Someone without a person record is shown by a Person made from the address alone, so the
        // row still has a label.
        const Person person = state.person().value_or(Person(state.address()));
        // The key is the icon for whatever is not on, including pending and offered. On gives a
        // lock, and on with a verified number gives the shield.
        const LucideIcon* icon = &icons::keyRound;
        if (state.on()) icon = state.verified() ? &icons::shieldCheck : &icons::lock;
        SettingRow::Options row;
        row.icon = new AppIcon(*icon, 18, 2, true);
        row.title = person.label();
        row.subtitle = encryptionText(stateLine(state));
        // The sheet opens from the row itself, which exists only once it is built.
        const auto self = std::make_shared<QPointer<QWidget>>();
        // The captures are copies, as `facts` is only borrowed for this call. The sheet therefore
        // opens with the state the row was built from, and shows a later one only after the pane
        // is built again.
        row.onTap = [self, person, state, changed]() {
            if (*self) showEncryptionChoices(*self, person, state, changed);
        };
        auto* built = new SettingRow(std::move(row));
        *self = built;
        people << built;
    }
    // Added even with nobody in it; the empty list then carries the caption that tells how to
    // begin.
    out << new PaneSection(
        {kEncryptionPeople, nullptr, people.isEmpty() ? encryptionText(kEncryptionNobody) : nullptr, people});

    if (!facts.onPhone) {
        out << new PaneSection(
            {std::nullopt, nullptr, nullptr, {encryptionRow(icons::keyRound, kEncryptionHeld, kEncryptionHeldText)}});
        return out;
    }

    SettingRow::Options key;
    key.icon = new AppIcon(icons::keyRound, 18, 2, true);
    key.title = kEncryptionKey;
    key.subtitle = encryptionText(facts.mine ? kEncryptionKeyText : kEncryptionNoKeyText);
    key.value = facts.mine.value_or(QString());
    SettingRow::Options fresh;
    fresh.icon = new AppIcon(icons::rotateCcw, 18, 2, true);
    fresh.title = kEncryptionNewKey;
    const auto freshRow = std::make_shared<QPointer<QWidget>>();
    // Without a key there is nothing to replace, so the row is disabled, says why, and gets no
    // onTap.
    if (!facts.mine) {
        fresh.note = QStringLiteral("There is no key yet.");
        fresh.disabled = true;
    } else {
        // The row's pointer sits in a shared holder filled after the row is built; the handler was
        // moved into the row before that. Tapping only asks: the reset is spawned from the sheet's
        // choice, because it ends encryption with everyone.
        fresh.onTap = [freshRow, refresh]() {
            const QPointer<QWidget> opener = *freshRow;
            if (!opener) return;
            showChoices(opener,
                        {Choice{QStringLiteral("Make a new key"), &icons::rotateCcw,
                                [opener, refresh]() { spawn(encryptionNewKey(opener, refresh)); }, true}},
                        QStringLiteral("Make a new key for this phone? Encryption ends with everyone until each "
                                       "conversation is exchanged again, and texts sealed under the old key can't be "
                                       "opened afterwards."));
        };
    }
    auto* freshBuilt = new SettingRow(std::move(fresh));
    *freshRow = freshBuilt;
    out << new PaneSection({kEncryptionThisPhone,
                            nullptr,
                            encryptionText(kEncryptionThisPhoneCaption),
                            {new SettingRow(std::move(key)), freshBuilt}});
    return out;
}

// Mirrors encryptionPane for the search, with the same conditions and the same early return. It
// leaves out what a description has no use for: the switch, the handlers, the key's short name and
// the note on a missing key. A text added to one function needs adding to the other to be found.
QList<PaneItem> encryptionFound(const EncryptionFacts& facts)
{
    QList<PaneItem> out{PaneItem::card(
        kEncryptionWhatItIs, {PaneItem::row(&icons::lock, kEncryptionTexts, kEncryptionTextsText),
                              PaneItem::row(&icons::info, kEncryptionNotCovered, kEncryptionNotCoveredText)})};
    if (facts.onPhone) {
        out << PaneItem::card(kEncryptionFinding,
                              {PaneItem::row(&icons::sparkles, kEncryptionFind, kEncryptionFindText)}, {},
                              kEncryptionFindCaption);
    }
    QList<PaneItem> people;
    // These rows use the key icon whatever the state; the state is told by the line from
    // stateLine, as in the pane.
    for (const E2eState& state : facts.people)
        people << PaneItem::row(&icons::keyRound, state.person().value_or(Person(state.address())).label(),
                                stateLine(state));
    out << PaneItem::card(kEncryptionPeople, people, {}, people.isEmpty() ? kEncryptionNobody : QString());
    if (!facts.onPhone) {
        out << PaneItem::card({}, {PaneItem::row(&icons::keyRound, kEncryptionHeld, kEncryptionHeldText)});
        return out;
    }
    out << PaneItem::card(
        kEncryptionThisPhone,
        {PaneItem::row(&icons::keyRound, kEncryptionKey, facts.mine ? kEncryptionKeyText : kEncryptionNoKeyText),
         PaneItem::row(&icons::rotateCcw, kEncryptionNewKey)},
        {}, kEncryptionThisPhoneCaption);
    return out;
}

}  // namespace velan
