/*
 * Builds and runs the settings page of one conversation: who is in it, its name, its look,
 * encryption, friendship, mute, pin and archive. The load coroutine reads the conversation's
 * record and, with a single person, their encryption state; refresh then redraws from those, the
 * preferences and the group service. Changes to the record, a group or a friendship go out through
 * coroutines that log their failures, and the page catches up by loading again or by a service's
 * change signal. Sections that come and go sit in slots, rebuilt when a value describing their
 * shape differs. Code resuming after a wait checks a QPointer before touching the page.
 */
#include "chat/settings/chat_settings_screen.h"

#include "chat/chat_background.h"
#include "chat/chat_log.h"
#include "chat/settings/background_picker.h"
#include "chat/settings/settings_slot.h"
#include "chat/view/background_views.h"
#include "components/input.h"
#include "components/switch.h"
#include "core/app_state.h"
#include "core/friends/friends.h"
#include "core/sms.h"
#include "settings/kit/encryption_choices.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"

#include "velan/future.h"
#include "velan/log_line.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace velan {

namespace {

verrin::TextView* chatSettingsText(const QString& text)
{
    return new verrin::TextView(text, {});
}

AppIcon* chatSettingsIcon(const LucideIcon& icon)
{
    return new AppIcon(icon, 18, 2, true);
}

// A slot whose one child is replaced when what it shows changes shape.
QString chatMemberTitle(const GroupMember& member)
{
    // You come first, ahead of any name the group holds for you, so your own row reads the same in
    // each group.
    if (member.me()) return QStringLiteral("You");
    if (member.name()) return *member.name();
    return member.address().isEmpty() ? QStringLiteral("Someone") : member.address();
}

// Has no case for yourself, because memberMenu returns before opening a sheet on your own row. An
// empty name counts as no name here, and the address stands in for it.
QString chatMemberSheetTitle(const GroupMember& member)
{
    if (member.name() && !member.name()->isEmpty()) return *member.name();
    return member.address().isEmpty() ? QStringLiteral("Someone") : member.address();
}

}  // namespace

void pushChatSettings(QWidget* from, qint64 thread, QList<Person> people)
{
    // The people and the thread are captured by value, so the builder does not lean on this call's
    // arguments still being there when it runs.
    push(from, [thread, people](QWidget* host) -> QWidget* {
        ChatSettingsOptions options;
        options.thread = thread;
        options.people = people;
        return new ChatSettingsScreen(options, host);
    });
}

// For callers that know only the thread. It reads the people first and then opens the page through
// the other overload; if the reading fails the page still opens, with an empty list, which leaves
// out the person rows and the privacy section.
void pushChatSettings(QWidget* from, qint64 thread)
{
    // The lambda captures nothing on purpose. A coroutine copies its parameters into its own
    // frame, but captures stay in the closure, which is destroyed when this function returns,
    // while the reading may still be waiting.
    auto opening = [](QPointer<QWidget> from, qint64 thread) -> QCoro::Task<> {
        QList<Person> people;
        try {
            auto reading = Sms::instance().people(thread);
            people = co_await std::move(reading);
        } catch (...) {
            logLine(lcChat(), QtInfoMsg, QStringLiteral("a conversation's settings open without its people: ") +
                                             errorText(std::current_exception()));
        }
        // The widget that asked may have been closed during the reading; then no page is opened.
        if (from) pushChatSettings(from, thread, people);
    };
    spawn(opening(QPointer<QWidget>(from), thread));
}

// ---- name field

GroupNameField::GroupNameField(std::optional<QString> name, QString placeholder, Save save,
                               std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_text(m_name.value_or(QString())), m_save(std::move(save)),
      m_onSaved(std::move(onSaved))
{
    verrin::VerrinInputOptions options;
    options.size = verrin::VerrinFieldSize::md;
    options.value = m_text;
    options.placeholder = std::move(placeholder);
    options.semanticLabel = QStringLiteral("Group name");
    // Typing only updates m_text. Nothing is sent until the field is submitted or loses focus, and
    // both of those end in save.
    options.onChanged = [this](const QString& text) { m_text = text; };
    options.onSubmitted = [this](const QString&) { this->save(); };
    options.onBlur = [this] { this->save(); };
    m_input = new verrin::VerrinInput(options);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_input);
}

// Sends the trimmed text if it differs both from the name last known and from the one being saved.
// With "Trip" stored, typing " Trip " trims back to "Trip" and asks nothing; clearing the field
// gives an empty name, which is sent and means that the name is removed.
void GroupNameField::save()
{
    const QString name = m_text.trimmed();
    // Submitting and then leaving the field asks once.
    if (name == m_name.value_or(QString()) || name == m_saving) return;
    // Set before the coroutine starts, because pressing Enter and then leaving the field calls
    // save twice, and the second call must already see the name as on its way.
    m_saving = name;
    QPointer<GroupNameField> self(this);
    // The save function and the callback are passed as parameters, so the coroutine owns copies
    // and can finish after the field has been replaced or closed. Only self refers back to the
    // field, and it is tested after the wait.
    auto saving = [](QPointer<GroupNameField> self, Save save, std::function<void()> onSaved,
                     QString name) -> QCoro::Task<> {
        try {
            // The call itself stands inside the try as well as the wait: a save function may throw
            // before it hands back a task, as the one for a friend-network group does when its
            // service has gone.
            auto saved = save(name);
            co_await std::move(saved);
        } catch (...) {
            const QString why = errorText(std::current_exception());
            logLine(lcChat(), QtInfoMsg, QStringLiteral("a conversation's name was not saved: ") + why);
            if (!self) co_return;
            // Forgetting the pending name lets the same text be submitted again; otherwise the
            // check at the top of save would take a second try for a duplicate.
            self->m_saving.reset();
            // Showing a toast can throw. The failure is already logged, so a toast that cannot be
            // shown adds a log line and does not escape from the coroutine.
            try {
                toast(self, QStringLiteral("Couldn't save the name: ") + why, verrin::VerrinToastTone::danger);
            } catch (const std::exception& e) {
                logLine(lcChat(), QtWarningMsg, QStringLiteral("a failed name could not be shown: ") + QString::fromUtf8(e.what()));
            }
            co_return;
        }
        if (!self) co_return;
        // Taken as the name now, so leaving the field does not save it again.
        self->m_name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        self->m_saving.reset();
        try {
            toast(self, name.isEmpty() ? QStringLiteral("Name removed") : QStringLiteral("Named ") + name);
        } catch (const std::exception& e) {
            logLine(lcChat(), QtWarningMsg, QStringLiteral("a saved name could not be shown: ") + QString::fromUtf8(e.what()));
        }
        // Called last, through the coroutine's own copy. The screen's callback loads the record
        // again, and a changed name then makes placeGroupName build a new field in place of this
        // one.
        if (onSaved) onSaved();
    };
    // Copies of m_save and m_onSaved are handed over rather than moved, since the field needs them
    // again for the next change.
    spawn(saving(self, m_save, m_onSaved, name));
}

// ---- screen

QString ChatSettingsScreen::phoneKey(const QString& address)
{
    // Reduces an address to a form in which two ways of writing one phone number compare equal.
    // "+1 (555) 010-0199" has eleven digits, 15550100199, and is cut to its last ten, 5550100199;
    // "555-010-0199" gives those same ten.
    QString digits;
    for (const QChar c : address) {
        // Compares with ASCII 0 to 9 rather than asking QChar::isDigit, which also accepts the
        // digits of other scripts; those are dropped here.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    // With fewer than seven digits the text is not treated as a full number, so a short code or an
    // address made of letters is compared whole, without regard to case or to spaces around it.
    if (digits.size() < 7) return address.trimmed().toLower();
    if (digits.size() <= 10) return digits;
    // Keeping the end drops a leading country code. The cost is that two numbers differing only
    // before their last ten digits count as one.
    return digits.right(10);
}

// Turns a failed group action into the text of a toast by rethrowing it to sort it by type. A
// GroupStateError already carries a sentence for the user and is shown as it is; anything else
// gets a lead-in, and an error without text gets the lead-in's sentence alone.
QString ChatSettingsScreen::groupFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const GroupStateError& e) {
        return e.text();
    } catch (...) {
        const QString why = errorText(std::current_exception());
        return why.isEmpty() ? QStringLiteral("Couldn't change the group")
                             : QStringLiteral("Couldn't change the group: ") + why;
    }
}

// Lays the page out once, with empty slots for the sections that depend on what is read later,
// then subscribes to changes, draws what is known and starts the first load. The encryption state
// begins as an empty record, so the page has something to draw before the phone answers.
ChatSettingsScreen::ChatSettingsScreen(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_e2e(E2eState::from({}))
{
    setObjectName(QStringLiteral("chat settings"));
    m_prefs = m_options.prefs;
    // Preferences come from the options, else from above the parent. AppState::of throws when it
    // finds none, and then the screen makes a state of its own, parented to itself so that it is
    // destroyed with the page.
    if (!m_prefs) {
        try {
            m_prefs = &AppState::of(parent ? parent : this);
        } catch (const std::exception& e) {
            qCWarning(lcChat) << "The conversation's settings found no preferences:" << e.what();
            m_prefs = new AppState(nullptr, this);
        }
    }
    new verrin::VerrinScope(this, {{QStringLiteral("hue"), QStringLiteral("indigo")}});

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    // The finder and the scope belong to content rather than to the screen, since the rows built
    // below end up inside content.
    m_finder = new SettingsFinder(content);
    m_scope = new SettingsPaneScope(content, m_finder, false, std::nullopt);
    // The page stands first, so every part is made inside the theme it reads.
    m_page = new VelanPage(
        {QStringLiteral("Conversation settings"), nullptr, settingsScrollArea(content), true, {}, nullptr, nullptr},
        this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_page);

    // Who it is with.
    auto* header = new QWidget();
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    m_avatar = new Avatar(m_options.people, 72);
    headerColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_title = new ClampedText(QString(), 2);
    m_title->setAlignment(Qt::AlignHCenter);
    headerColumn->addWidget(m_title);
    m_lock = new QWidget();
    auto* lockRow = new QHBoxLayout(m_lock);
    lockRow->setContentsMargins(0, 0, 0, 0);
    lockRow->addStretch(1);
    lockRow->addWidget(new AppIcon(icons::lock, 14, 2, false));
    m_lockLine = new ClampedText(QString(), 1);
    lockRow->addWidget(m_lockLine);
    lockRow->addStretch(1);
    headerColumn->addWidget(m_lock);
    column->addWidget(header);
    // Spacing and text styles are taken from the tokens handed to this callback instead of being
    // fixed at construction, so the header takes its sizes and colours from the theme.
    onLook(header, [this, headerColumn](const verrin::Tokens& t) {
        headerColumn->setSpacing(px(t.space(2)));
        PageTextOptions big;
        big.weight = QStringLiteral("bold");
        big.color = t.color(token::ink);
        m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("xl")), big));
        PageTextOptions small;
        small.color = t.color(token::ink2);
        m_lockLine->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), small));
    });

    // A friend-network group, its name, or a phone group's name.
    m_nameSlot = settingsSlot();
    m_groupSlot = settingsSlot();
    // Both slots join the column now, while still empty. Their place in the page is thereby
    // settled, whenever a group or a name turns up and however often their content is replaced.
    column->addWidget(m_nameSlot);
    column->addWidget(m_groupSlot);

    // The people.
    const bool phoneBuild = phone();
    // The person rows are built this once, from the list given at opening; refresh can hide their
    // section but does not rebuild it.
    QList<QWidget*> personRows;
    for (const Person& person : m_options.people) {
        // An empty name counts as none. The address then moves up to be the title and the subtitle
        // is left out, so it is not shown twice.
        const bool named = person.name() && !person.name()->isEmpty();
        SettingRow::Options row;
        row.icon = chatSettingsIcon(phoneBuild ? icons::phone : icons::copy);
        row.title = named ? *person.name() : person.address();
        if (named) row.subtitle = chatSettingsText(person.address());
        // Copied out of the loop so that the tap handler owns its text and does not refer to the
        // list entry.
        const QString address = person.address();
        if (phoneBuild) {
            row.onTap = [address] { spawn(Sms::instance().dial(address)); };
        } else {
            // Off the phone a tap copies the address instead of dialling. The copy does not need
            // the screen; only the note about it does, hence the guard around say alone.
            QPointer<ChatSettingsScreen> self(this);
            row.onTap = [self, address] {
                QGuiApplication::clipboard()->setText(address);
                if (self) self->say(QStringLiteral("Number copied"));
            };
        }
        auto* made = new SettingRow(row);
        m_personRows << made;
        personRows << made;
    }
    // Three people give "3 people"; one person, or an empty list, gives "Person".
    const QString peopleTitle = m_options.people.size() >= 2
                                    ? QString::number(m_options.people.size()) + QStringLiteral(" people")
                                    : QStringLiteral("Person");
    m_peopleSection = new PaneSection({peopleTitle, nullptr, nullptr, personRows});
    column->addWidget(m_peopleSection);

    // How it looks.
    SettingRow::Options background;
    background.icon = chatSettingsIcon(icons::image);
    background.title = QStringLiteral("Chat background");
    background.value = QStringLiteral("Same as every chat");
    background.onTap = [this] { openBackground(); };
    m_backgroundRow = new SettingRow(background);
    // Made inside the page, where their theme is, before their row takes them.
    m_swatches = new BubbleSwatches(content);
    m_swatches->setSame(true);
    // Only the preference is written here. Which swatch is marked is set in refresh, from the
    // value stored under the same key.
    connect(m_swatches, &BubbleSwatches::picked, this, [this](const QString& id) {
        // "Same" is the empty text: the conversation follows every chat's colour.
        if (m_prefs) m_prefs->set(bubbleKey(m_options.thread), id);
    });
    SettingRow::Options bubbles;
    bubbles.icon = chatSettingsIcon(icons::palette);
    bubbles.title = QStringLiteral("Your bubbles here");
    bubbles.trailing = m_swatches;
    bubbles.layout = SettingRowLayout::stacked;
    m_bubbleRow = new SettingRow(bubbles);
    m_preview = new BackgroundPreview(content);
    m_preview->setThread(m_options.thread);
    m_lookCaption = chatSettingsText(
        phoneBuild ? QStringLiteral("For this conversation alone. Every other conversation keeps what it wears.")
                   : QStringLiteral("For this conversation alone, on this computer. The phone keeps what it wears there."));
    m_look = new PaneSection(
        {QStringLiteral("Look"), m_lookCaption, nullptr,
         {m_backgroundRow, m_bubbleRow, new SettingRowBox(m_preview)}});
    column->addWidget(m_look);

    // Encryption with the one person.
    m_privacySlot = settingsSlot();
    column->addWidget(m_privacySlot);

    // This conversation.
    m_mute = new verrin::VerrinSwitch();
    m_mute->setLabel(QStringLiteral("Mute notifications"));
    // The switch only makes a request. refresh sets it from the record that was read, so after a
    // refused change the next successful load puts it back.
    m_mute->setOnChanged([this](bool on) { setFlag(QStringLiteral("muted"), on); });
    SettingRow::Options mute;
    mute.icon = chatSettingsIcon(icons::bellOff);
    mute.title = QStringLiteral("Mute notifications");
    mute.subtitle = chatSettingsText(phoneBuild ? QStringLiteral("Messages still arrive, quietly.")
                                            : QStringLiteral("On the phone: messages still arrive, quietly."));
    mute.trailing = m_mute;
    m_muteRow = new SettingRow(mute);
    m_pin = new verrin::VerrinSwitch();
    m_pin->setLabel(QStringLiteral("Pin to top"));
    m_pin->setOnChanged([this](bool on) { setFlag(QStringLiteral("pinned"), on); });
    SettingRow::Options pin;
    pin.icon = chatSettingsIcon(icons::pin);
    pin.title = QStringLiteral("Pin to top");
    pin.trailing = m_pin;
    m_pinRow = new SettingRow(pin);
    // Kept as a member because refresh swaps the picture and the title in place, as one row serves
    // for archiving and for bringing back.
    m_archiveIcon = chatSettingsIcon(icons::archive);
    SettingRow::Options archived;
    archived.icon = m_archiveIcon;
    archived.title = QStringLiteral("Archive");
    archived.onTap = [this] { archive(); };
    m_archiveRow = new SettingRow(archived);
    column->addWidget(
        new PaneSection({QStringLiteral("This conversation"), nullptr, nullptr, {m_muteRow, m_pinRow, m_archiveRow}}));

    column->addStretch(1);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(4)), side, px(t.space(8)));
        column->setSpacing(px(t.space(4)));
    });
    // Any change the phone announces, for whichever thread, reads the page again.
    QPointer<ChatSettingsScreen> self(this);
    m_changes = Sms::instance().changes().listen([self](const qint64&) {
        // The subscription is not a Qt connection and so is not dropped along with the screen; the
        // guard covers a call that comes when the screen has gone.
        if (self) spawn(self->load());
    });
    // A redraw is enough for a group change, since the group is looked up afresh on each refresh;
    // there is no need to ask the phone for the record.
    connect(&groups(), &Groups::changed, this, [this] { refresh(); });
    // Whether the friend network is reachable decides the phone build's friend row.
    connect(&friends(), &Friends::changed, this, [this] { refresh(); });
    if (m_prefs) connect(m_prefs, &AppState::changed, this, [this] { refresh(); });
    // Drawn once at once, so the title, the look and any group stand there while load is still
    // waiting. Until the record arrives the switches are off and the archive row says "Archive".
    refresh();
    spawn(load());
}

ChatSettingsScreen::~ChatSettingsScreen()
{
    // Ends the subscription made in the constructor. Coroutines still waiting are not stopped;
    // they find their QPointer empty when they resume and return.
    m_changes.cancel();
}

// A function given in the options decides this in place of Sms, which lets a caller or a test show
// either form of the page.
bool ChatSettingsScreen::phone() const
{
    return m_options.onPhone ? m_options.onPhone() : Sms::onPhone();
}

// A service passed in the options takes the place of the shared one; friends below follows the
// same rule. Both go through these accessors, so one substitution reaches the whole page.
Groups& ChatSettingsScreen::groups() const
{
    return m_options.groups ? *m_options.groups : Groups::instance();
}

Friends& ChatSettingsScreen::friends() const
{
    return m_options.friends ? *m_options.friends : Friends::instance();
}

// Looked up on each call and not kept. The handlers hold on to ids and ask again when tapped,
// because the group may have changed since the rows were drawn.
std::optional<Group> ChatSettingsScreen::velanGroup() const
{
    return groups().ofThread(m_options.thread);
}

// A friend-network group counts as a group however few people were passed in, even none. The name
// field, the privacy section and the reading of encryption all turn on this answer.
bool ChatSettingsScreen::isGroup() const
{
    return m_options.people.size() >= 2 || velanGroup().has_value();
}

// A friend-network group's title wins over the name in the phone's record, and that wins over a
// title made from the people. The empty list is caught before peopleTitle is asked.
QString ChatSettingsScreen::title() const
{
    if (const auto g = velanGroup()) return g->title();
    if (m_conversation && m_conversation->name()) return *m_conversation->name();
    if (m_options.people.isEmpty()) return QStringLiteral("Conversation");
    return Conversation::peopleTitle(m_options.people);
}

// Empty unless encryption is on, and refresh takes the empty text as the sign to hide the whole
// lock line. Friendship is tested first because it changes the wording of both cases.
QString ChatSettingsScreen::encryptionLine() const
{
    if (m_e2e.state() != QLatin1String("on")) return {};
    if (m_e2e.isFriend()) return m_e2e.verified() ? QStringLiteral("Friend · verified") : QStringLiteral("Friend · encrypted");
    return m_e2e.verified() ? QStringLiteral("Encrypted · verified") : QStringLiteral("Encrypted");
}

// Words the encryption row for each state. It names the first person, and placePrivacy asks for it
// only when there is one. Where this side cannot switch encryption off or on, the sentences point
// to the phone instead.
QString ChatSettingsScreen::privacyLine() const
{
    const QString who = m_options.people.isEmpty() ? QString() : m_options.people.first().label();
    const QString state = m_e2e.state();
    const bool canOff = Sms::can(QStringLiteral("e2eOff"));
    if (state == QLatin1String("on")) {
        // Tested before the verified cases, so that a verified person whose recent messages came
        // unencrypted still gets the warning. A count of 1 reads "'s last text came", a count of 3
        // "'s last 3 texts came".
        if (m_e2e.plainWarning()) {
            const QString texts = m_e2e.plain() == 1 ? QStringLiteral("text")
                                                     : QString::number(m_e2e.plain()) + QStringLiteral(" texts");
            QString line = QStringLiteral("On, but ") + who + QStringLiteral("'s last ") + texts +
                           QStringLiteral(" came without it. They may not be able to read what you send.");
            if (!canOff) line += QStringLiteral(" It is turned off from the phone.");
            return line;
        }
        if (canOff) {
            return m_e2e.verified() ? QStringLiteral("On, and the safety number is verified.")
                                    : QStringLiteral("On. Compare the safety number to be sure nobody is in the middle.");
        }
        return m_e2e.verified() ? QStringLiteral("On, and the safety number is verified. It is turned off from the phone.")
                                : QStringLiteral("On. It is turned off, and its safety number compared, from the phone.");
    }
    // A first key and a replaced key both wait for an answer, but a replaced one is worded more
    // strongly, since it may not come from the same person as before.
    if (state == QLatin1String("pending")) {
        return m_e2e.changed() ? who + QStringLiteral(" sent a NEW key. Review it before accepting.")
                               : who + QStringLiteral(" sent their key and waits for your yes.");
    }
    if (state == QLatin1String("offered")) return QStringLiteral("Your key was sent. It starts when ") + who + QStringLiteral(" accepts.");
    // What is left is the off state. When encryption can be offered from here, the text depends on
    // whether the other person is known to have the app; otherwise it only says where to turn it
    // on.
    if (Sms::can(QStringLiteral("e2eOffer"))) {
        return m_e2e.hasVelan()
                   ? who + QStringLiteral(" has Velan Zududaviv too: your texts can go sealed so only your two phones read them.")
                   : QStringLiteral("Off. It needs ") + who + QStringLiteral(" to have Velan Zududaviv too.");
    }
    return QStringLiteral("Off. It is turned on from the phone.");
}

// Makes two readings one after the other, the record and then the one person's encryption state,
// and redraws after each so the first does not wait for the second. A failed reading keeps the
// last known values, and failing at the record does not stop the encryption from being asked for.
QCoro::Task<> ChatSettingsScreen::load()
{
    // A member coroutine holds a bare this, and the screen can be closed during either wait. After
    // each wait self has to be tested before a member is touched, on the failing path too.
    QPointer<ChatSettingsScreen> self(this);
    const qint64 thread = m_options.thread;
    try {
        auto reading = Sms::instance().conversation(thread);
        const std::optional<Conversation> read = co_await std::move(reading);
        if (!self) co_return;
        // No record is not an error: the one read earlier, if any, stays in place.
        if (read) {
            m_conversation = read;
            refresh();
        }
    } catch (...) {
        logLine(lcChat(), QtInfoMsg, QStringLiteral("a conversation's settings kept the last record: ") +
                                         errorText(std::current_exception()));
        if (!self) co_return;
    }
    // The encryption state is asked for by a single address, so a group, or a page opened without
    // its people, stops here.
    if (isGroup() || m_options.people.isEmpty()) co_return;
    try {
        auto asking = Sms::instance().e2e(m_options.people.first().address());
        const E2eState state = co_await std::move(asking);
        if (!self) co_return;
        m_e2e = state;
        refresh();
    } catch (...) {
        logLine(lcChat(), QtInfoMsg, QStringLiteral("a conversation's settings kept the last encryption state: ") +
                                         errorText(std::current_exception()));
    }
}

// Redraws the page from what is already held and does not wait for anything, so it can be called
// from any change signal. The slots compare shapes first, which keeps a preference change from
// rebuilding rows that did not change.
void ChatSettingsScreen::refresh()
{
    m_title->setText(title());
    const QString lock = encryptionLine();
    m_lockLine->setText(lock);
    m_lock->setVisible(!lock.isEmpty());

    const std::optional<Group> g = velanGroup();
    placeGroup();
    // An admin of a friend-network group gets a field that renames it for its members. A member
    // who is not an admin gets none, as placeGroupName itself turns down the phone's field when
    // such a group exists. Other groups get the phone's own name if it can be set from here.
    if (g) {
        placeGroupName(g->amAdmin() ? std::optional<QString>(g->name()) : std::nullopt, g->amAdmin());
    } else if (isGroup() && Sms::can(QStringLiteral("threadName"))) {
        placeGroupName(m_conversation ? m_conversation->name() : std::nullopt, false);
    } else {
        placeGroupName(std::nullopt, false);
    }
    // A friend-network group already lists its members in its own section, so the plain list of
    // people would repeat them.
    m_peopleSection->setVisible(!g);

    if (m_prefs) {
        // The row asks for the conversation's own background because its absence is what "Same as
        // every chat" means. The preview asks for the one that applies, since it has to draw
        // something in either case.
        const std::optional<ChatBackground> own = ChatBackground::own(*m_prefs, m_options.thread);
        m_backgroundRow->setValue(own ? own->label() : QStringLiteral("Same as every chat"));
        // With an empty default, a conversation that has stored no colour reads the same as one
        // where "Same" was picked.
        m_swatches->setSelected(m_prefs->choice(bubbleKey(m_options.thread), QString()));
        m_preview->setBackground(ChatBackground::of(*m_prefs, m_options.thread));
    }
    placePrivacy();

    m_mute->setValue(m_conversation && m_conversation->muted());
    m_pin->setValue(m_conversation && m_conversation->pinned());
    const bool archived = m_conversation && m_conversation->archived();
    m_archiveRow->setTitle(archived ? QStringLiteral("Move back to Messages") : QStringLiteral("Archive"));
    m_archiveIcon->setIcon(archived ? icons::archiveRestore : icons::archive);
    // Emitted last, so that a listener finds the rows, slots and switches already updated.
    Q_EMIT refreshed();
}

// Rebuilds the member section only when something its rows show has changed. The group is boiled
// down to one string that is compared with the last one; refresh also runs on every preference
// change, and replacing the rows each time would take them from under the user's hand.
void ChatSettingsScreen::placeGroup()
{
    const std::optional<Group> g = velanGroup();
    QString shape;
    if (g) {
        // Three parts describe the group and five each member, so two members give 3 + 2 × 5 = 13
        // parts. Anything new that a row shows has to be added here, or a change in it will not be
        // drawn.
        QStringList parts{g->id(), QString::number(g->gone()), QString::number(g->amAdmin())};
        for (const GroupMember& m : g->members())
            parts << m.id() << m.address() << m.name().value_or(QStringLiteral("\x01")) << QString::number(m.admin())
                  << QString::number(m.me());
        // Joined with a control character that is not expected in names, so neighbouring parts do
        // not run together: "ab" and "c" must not look like "a" and "bc". No group leaves the
        // string empty.
        shape = parts.join(QChar(0x1f));
    }
    if (shape == m_groupShape) return;
    m_groupShape = shape;
    // Forgotten before the slot is filled, so that the members do not keep pointing at rows of the
    // section being replaced.
    m_members = nullptr;
    m_membersCaption = nullptr;
    m_memberRows.clear();
    m_addRow = nullptr;
    m_leaveRow = nullptr;
    if (!g) {
        fillSettingsSlot(m_groupSlot, nullptr);
        return;
    }
    QList<QWidget*> rows;
    const bool admin = g->amAdmin();
    for (const GroupMember& member : g->members()) {
        SettingRow::Options row;
        row.icon = chatSettingsIcon(member.admin() ? icons::shieldCheck : icons::userRound);
        row.title = chatMemberTitle(member);
        // The address goes underneath only when a name stands above it. Without a name the title
        // is already the address, and your own row says just "You".
        if (member.name() && !member.me()) row.subtitle = chatSettingsText(member.address());
        if (member.admin()) row.value = QStringLiteral("Admin");
        // A row can be tapped only while you are an admin still in the group, and not on yourself.
        // memberMenu makes the same checks again when it opens.
        if (!g->gone() && admin && !member.me()) {
            // The id is captured rather than the member, so the menu looks up what that person is
            // at the time of the tap.
            const QString id = member.id();
            row.onTap = [this, id] { memberMenu(id); };
        }
        auto* made = new SettingRow(row);
        m_memberRows << made;
        rows << made;
    }
    if (admin) {
        SettingRow::Options add;
        add.icon = chatSettingsIcon(icons::userPlus);
        add.title = QStringLiteral("Add people");
        add.onTap = [this] { addPeople(); };
        m_addRow = new SettingRow(add);
        rows << m_addRow;
    }
    if (!g->gone()) {
        SettingRow::Options leaving;
        leaving.icon = chatSettingsIcon(icons::logOut);
        leaving.title = QStringLiteral("Leave group");
        leaving.onTap = [this] { leave(); };
        m_leaveRow = new SettingRow(leaving);
        rows << m_leaveRow;
    }
    const qsizetype count = g->members().size();
    const QString heading = QString::number(count) + (count == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
    const QString caption = g->gone() ? QStringLiteral("You are no longer in this group.")
                                      : QStringLiteral("What is written here goes to each member over the internet, "
                                                       "encrypted, never as a text.");
    m_membersCaption = chatSettingsText(caption);
    m_members = new PaneSection({heading, m_membersCaption, nullptr, rows});
    fillSettingsSlot(m_groupSlot, m_members);
}

// Puts the right name field in its slot, or empties the slot. A true velan means a friend-network
// group that you may rename; false leaves the phone's own name, if this is a group of the phone's
// and names can be set.
void ChatSettingsScreen::placeGroupName(const std::optional<QString>& name, bool velan)
{
    // Which field stands: none, a friend group's or the phone's, for which name.
    const bool shown = velan || (!velanGroup() && isGroup() && Sms::can(QStringLiteral("threadName")));
    const QString current = name.value_or(QString());
    // The prefix keeps the two kinds apart even under one name: "net:Trip" and "phone:Trip" look
    // alike on the page but save to different places. It also tells a field with no name yet,
    // "phone:", from no field at all, which is the empty string.
    const QString shape = shown ? QString(velan ? QStringLiteral("net:") : QStringLiteral("phone:")) + current : QString();
    // Returning here keeps the standing field, and with it whatever the user has typed but not yet
    // saved. Building a new one would throw that text away.
    if (shape == m_nameShape) return;
    m_nameShape = shape;
    m_groupName = nullptr;
    m_nameField = nullptr;
    if (!shown) {
        fillSettingsSlot(m_nameSlot, nullptr);
        return;
    }
    const std::optional<QString> given = current.isEmpty() ? std::nullopt : std::optional<QString>(current);
    GroupNameField::Save save;
    QString caption;
    if (velan) {
        // Read without a test because refresh passes true only after finding the group. The save
        // function then keeps the id, not the group.
        const QString id = velanGroup()->id();
        QPointer<Groups> held = &groups();
        // Not a coroutine, since it returns the service's task instead of awaiting it. The throw
        // therefore happens during the call, inside the try of GroupNameField::save, and is shown
        // there as a failed save.
        save = [held, id](QString name) -> QCoro::Task<> {
            if (!held) throw GroupStateError(QStringLiteral("Not in that group"));
            return held->rename(id, name);
        };
        caption = QStringLiteral("Everyone in the group sees this name.");
    } else {
        const qint64 thread = m_options.thread;
        save = [thread](QString name) { return Sms::instance().setThreadName(thread, name); };
        caption = QStringLiteral("Only you see this name. The others in the group see it as they always have.");
    }
    QPointer<ChatSettingsScreen> self(this);
    // The title made from the people serves as the placeholder, so an unnamed group shows what it
    // goes by. The callback loads the record again, bringing the new name to the title.
    m_nameField = new GroupNameField(given, Conversation::peopleTitle(m_options.people), save, [self] {
        if (self) spawn(self->load());
    });
    m_groupName = new PaneSection({QStringLiteral("Group name"), chatSettingsText(caption), nullptr,
                                   {new SettingRowBox(m_nameField)}});
    fillSettingsSlot(m_nameSlot, m_groupName);
}

// Builds the privacy section when its shape changes and refreshes its texts and icon on every
// call. The two are kept apart so that a new encryption state changes the words without replacing
// the rows.
void ChatSettingsScreen::placePrivacy()
{
    const bool shown = !isGroup() && !m_options.people.isEmpty();
    // The shape is -1 for no section, otherwise a sum: 1 if the encryption row can be tapped, 2 if
    // there is a friend row. Both give 3; 0 still shows the section, with an encryption row that
    // only informs.
    const int shape = shown ? (Sms::can(QStringLiteral("e2eOffer")) ? 1 : 0) + (showsFriendRow() ? 2 : 0) : -1;
    if (shape != m_privacyShape) {
        m_privacyShape = shape;
        m_privacy = nullptr;
        m_encryptionRow = nullptr;
        m_encryptionIcon = nullptr;
        m_encryptionText = nullptr;
        m_friendRow = nullptr;
        m_friendText = nullptr;
        if (shape < 0) {
            fillSettingsSlot(m_privacySlot, nullptr);
        } else {
            m_encryptionIcon = chatSettingsIcon(icons::keyRound);
            m_encryptionText = chatSettingsText(QString());
            SettingRow::Options row;
            row.icon = m_encryptionIcon;
            row.title = QStringLiteral("Encryption");
            row.subtitle = m_encryptionText;
            if (shape & 1) {
                // m_e2e is read at the tap, not when the row is made, so the choices match the
                // latest state even though the row may be older.
                row.onTap = [this] {
                    QPointer<ChatSettingsScreen> self(this);
                    showEncryptionChoices(this, m_options.people.first(), m_e2e, [self] {
                        if (self) spawn(self->load());
                    });
                };
            }
            m_encryptionRow = new SettingRow(row);
            QList<QWidget*> rows{m_encryptionRow};
            if (shape & 2) {
                m_friendText = chatSettingsText(QString());
                SettingRow::Options befriend;
                befriend.icon = chatSettingsIcon(icons::userPlus);
                befriend.title = QStringLiteral("Add friend");
                befriend.subtitle = m_friendText;
                befriend.onTap = [this] { friendTapped(); };
                m_friendRow = new SettingRow(befriend);
                rows << m_friendRow;
            }
            m_privacy = new PaneSection({QStringLiteral("Privacy"), nullptr, nullptr, rows});
            fillSettingsSlot(m_privacySlot, m_privacy);
        }
    }
    // Without a section there is nothing to update, and the first person read further down might
    // not exist. Past this line there is one person at least.
    if (!m_encryptionRow) return;
    const bool on = m_e2e.state() == QLatin1String("on");
    // A shield when encryption is on and verified, a lock when it is on but not compared, and a
    // key in every other state, including a key still waiting for an answer.
    m_encryptionIcon->setIcon(on && m_e2e.verified() ? icons::shieldCheck : on ? icons::lock : icons::keyRound);
    m_encryptionText->setText(privacyLine());
    if (!m_friendRow) return;
    const QString state = m_e2e.friendState();
    const QString who = m_options.people.first().label();
    // These titles have to agree with what friendTapped does for the same state: "yes" and the two
    // waiting states lead to removal, "invited" to accepting, and an empty state to a new request.
    if (state == QLatin1String("yes")) {
        m_friendRow->setTitle(QStringLiteral("Friends"));
        m_friendText->setText(QStringLiteral("What you write to ") + who
                              + QStringLiteral(" goes over the internet, encrypted, and as a text only where it can't. "
                                               "Tap to stop being friends."));
    } else if (state == QLatin1String("invited")) {
        m_friendRow->setTitle(QStringLiteral("Accept friend request"));
        m_friendText->setText(who + QStringLiteral(" asked. Friends chat over the internet, encrypted, not by text."));
    } else if (state == QLatin1String("want") || state == QLatin1String("asked")) {
        m_friendRow->setTitle(QStringLiteral("Friend request sent"));
        m_friendText->setText(QStringLiteral("Waiting for ") + who
                              + QStringLiteral(" to accept. Tap to take it back."));
    } else {
        m_friendRow->setTitle(QStringLiteral("Add friend"));
        m_friendText->setText(who
                              + QStringLiteral(" has Velan Zududaviv too. Friends chat over the internet, encrypted, "
                                               "not by text."));
    }
}

// Shown on the phone build for a single person. An existing friendship or request keeps the row
// even when the friend network cannot be reached, so that it can still be seen; starting a new one
// needs the network, and encryption that is on or can be offered.
bool ChatSettingsScreen::showsFriendRow() const
{
    if (!phone() || isGroup() || m_options.people.isEmpty()) return false;
    return !m_e2e.friendState().isEmpty() || (friends().available() && (m_e2e.on() || m_e2e.offerable()));
}

// Acts on the state at the time of the tap. Sending a request and accepting one go ahead at once;
// ending a friendship and taking back a request ask for confirmation first.
void ChatSettingsScreen::friendTapped()
{
    if (m_options.people.isEmpty()) return;
    const QString state = m_e2e.friendState();
    const QString address = m_options.people.first().address();
    const QString who = m_options.people.first().label();
    // The actions below use this pointer without testing it. They rely on befriend, which checks
    // that the service is still there right before it calls them.
    QPointer<Friends> held = &friends();
    if (state.isEmpty()) {
        befriend([held, address] { return held->add(address); }, QStringLiteral("Friend request sent to ") + who,
                 QStringLiteral("Couldn't send the friend request: "));
        return;
    }
    if (state == QLatin1String("invited")) {
        befriend([held, address] { return held->accept(address); },
                 QStringLiteral("You and ") + who + QStringLiteral(" are friends"),
                 QStringLiteral("Couldn't accept: "));
        return;
    }
    // Every remaining state is undone by the same call to remove; only the words differ between an
    // existing friendship and a request still waiting.
    const bool friendsNow = state == QLatin1String("yes");
    const QString label = friendsNow ? QStringLiteral("Remove friend") : QStringLiteral("Take back");
    showChoices(this,
                {Choice{label, &icons::userMinus,
                        [this, held, address, friendsNow] {
                            // The empty text means that success passes without a note; the row's
                            // new title shows it once the page has been read again.
                            befriend([held, address] { return held->remove(address); }, QString(),
                                     friendsNow ? QStringLiteral("Couldn't remove the friend: ")
                                                : QStringLiteral("Couldn't take the request back: "));
                        },
                        true}},
                friendsNow ? QStringLiteral("Stop being friends with ") + who
                                 + QStringLiteral("? What you write to them goes as a text again.")
                           : QStringLiteral("Take back the friend request to ") + who + QStringLiteral("?"));
}

// Runs one friendship change, reports how it went and then reads the page again. An empty done
// text suppresses the note on success; the failed text is put in front of the error's own.
void ChatSettingsScreen::befriend(std::function<QCoro::Task<>()> action, QString done, QString failed)
{
    auto trying = [](QPointer<ChatSettingsScreen> self, QPointer<Friends> held, std::function<QCoro::Task<>()> action,
                     QString done, QString failed) -> QCoro::Task<> {
        // The failure is kept for later because C++ does not allow co_await inside a catch
        // handler, and the page is to be read again whether the change worked or not.
        std::exception_ptr failure;
        try {
            // Must come before the action is called, which dereferences the service unchecked.
            // Nothing waits between this test and the call, so the answer still holds.
            if (!held) throw Error(QStringLiteral("the friends service has gone"));
            auto acting = action();
            co_await std::move(acting);
        } catch (...) {
            failure = std::current_exception();
            logLine(lcChat(), QtInfoMsg, QStringLiteral("a friendship change failed: ") + errorText(failure));
        }
        if (!self) co_return;
        if (failure)
            self->say(failed + errorText(failure), true);
        else if (!done.isEmpty())
            self->say(done);
        // The friend state is part of m_e2e, which only load fills. The friends signal merely
        // redraws, so without this reading the row would go on showing the old state.
        auto reading = self->load();
        co_await std::move(reading);
    };
    spawn(
        trying(QPointer<ChatSettingsScreen>(this), &friends(), std::move(action), std::move(done), std::move(failed)));
}

void ChatSettingsScreen::openBackground()
{
    BackgroundPickerOptions options;
    options.thread = m_options.thread;
    // The other person's label is passed for a conversation with one person alone; a group leaves
    // it unset, which the picker takes to mean a group.
    if (!isGroup() && !m_options.people.isEmpty()) options.other = m_options.people.first().label();
    options.people = m_options.people;
    // The picker gets the same preferences object, so a background stored there raises the change
    // signal this page listens to and the row and preview here follow.
    options.prefs = m_prefs;
    options.onPhone = m_options.onPhone;
    push(this, [options](QWidget* host) -> QWidget* { return new BackgroundPicker(options, host); });
}

// Asks for a flag to be changed and then reads the record again whatever came of it. The switch
// shows the stored value, not the wish, so the reading matters most after a failure.
void ChatSettingsScreen::setFlag(const QString& name, bool on)
{
    QPointer<ChatSettingsScreen> self(this);
    auto flagging = [](QPointer<ChatSettingsScreen> self, QString name, qint64 thread, bool on) -> QCoro::Task<> {
        try {
            auto asking = Sms::instance().threadFlag(name, thread, on);
            co_await std::move(asking);
        } catch (...) {
            // The switch keeps showing the last record read.
            logLine(lcChat(), QtInfoMsg, QStringLiteral("a conversation flag was not changed: ") +
                                             errorText(std::current_exception()));
        }
        if (self) spawn(self->load());
    };
    spawn(flagging(self, name, m_options.thread, on));
}

// One action for both directions, decided by the last record read: an archived conversation is
// moved back, and anything else, including one whose record has not arrived, is archived. A
// failure is logged and leaves the page as it was.
void ChatSettingsScreen::archive()
{
    QPointer<ChatSettingsScreen> self(this);
    // Settled once at the tap and carried along, because the record will have changed by the time
    // the closing note is worded.
    const bool archiving = !(m_conversation && m_conversation->archived());
    auto archivingTask = [](QPointer<ChatSettingsScreen> self, qint64 thread, bool archiving) -> QCoro::Task<> {
        try {
            auto asking = Sms::instance().archive(thread, archiving);
            co_await std::move(asking);
        } catch (...) {
            logLine(lcChat(), QtInfoMsg, QStringLiteral("a conversation was not archived or brought back: ") +
                                             errorText(std::current_exception()));
            co_return;
        }
        if (!self) co_return;
        // Awaited here, unlike in setFlag, so that the row already carries its new title when the
        // note appears. The screen may close during this second wait, hence the second test of
        // self.
        auto reading = self->load();
        co_await std::move(reading);
        if (self) self->say(archiving ? QStringLiteral("Archived") : QStringLiteral("Moved back to Messages"));
    };
    spawn(archivingTask(self, m_options.thread, archiving));
}

// Carries out a group action and shows a toast if it fails; success needs no note, as the change
// signal of the groups redraws the page. The action is moved into the coroutine, which keeps its
// captured ids alive until it is done.
void ChatSettingsScreen::run(std::function<QCoro::Task<>()> action)
{
    QPointer<ChatSettingsScreen> self(this);
    auto trying = [](QPointer<ChatSettingsScreen> self, std::function<QCoro::Task<>()> action) -> QCoro::Task<> {
        try {
            // Called inside the try because the actions throw at once, before there is a task to
            // await, when the groups service has gone.
            auto acting = action();
            co_await std::move(acting);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            logLine(lcChat(), QtInfoMsg, QStringLiteral("a group action failed: ") + errorText(failure));
            // The groups listener shows whatever did change; nothing is read again here.
            if (self) self->say(groupFailure(failure), true);
        }
    };
    spawn(trying(self, std::move(action)));
}

// Checks everything again against the group as it is now: you may have lost your admin role, or
// the member may have left, since the row was drawn. In those cases no sheet opens.
void ChatSettingsScreen::memberMenu(const QString& memberId)
{
    const std::optional<Group> g = velanGroup();
    if (!g || g->gone() || !g->amAdmin()) return;
    const std::optional<GroupMember> member = g->member(memberId);
    if (!member || member->me()) return;
    QPointer<Groups> held = &groups();
    const QString id = g->id();
    // Fixed when the sheet opens, so the choice does what its label said. For an admin it reads
    // "Remove as admin" and calls setAdmin with false, even if the role has changed in the
    // meantime.
    const bool admin = member->admin();
    QList<Choice> choices;
    choices << Choice{admin ? QStringLiteral("Remove as admin") : QStringLiteral("Make admin"), &icons::shieldCheck,
                      [this, held, id, memberId, admin] {
                          run([held, id, memberId, admin]() -> QCoro::Task<> {
                              if (!held) throw GroupStateError(QStringLiteral("Not in that group"));
                              return held->setAdmin(id, memberId, !admin);
                          });
                      },
                      false};
    choices << Choice{QStringLiteral("Remove from group"), &icons::userMinus,
                      [this, held, id, memberId] {
                          run([held, id, memberId]() -> QCoro::Task<> {
                              if (!held) throw GroupStateError(QStringLiteral("Not in that group"));
                              return held->remove(id, memberId);
                          });
                      },
                      true};
    showChoices(this, choices, chatMemberSheetTitle(*member));
}

// Offers the friends who are not in the group yet. Both sides are compared by phoneKey, so a
// friend saved as "555-010-0199" is left out when the group lists "+15550100199".
void ChatSettingsScreen::addPeople()
{
    const std::optional<Group> g = velanGroup();
    if (!g) return;
    QSet<QString> inside;
    for (const GroupMember& m : g->members()) inside.insert(phoneKey(m.address()));
    QList<E2eState> candidates;
    for (const E2eState& f : friends().friends()) {
        if (!inside.contains(phoneKey(f.address()))) candidates << f;
    }
    // Also reached when you have no friends at all. The note takes the place of a sheet with
    // nothing to choose.
    if (candidates.isEmpty()) {
        say(QStringLiteral("Every friend of yours is in it already"));
        return;
    }
    QPointer<Groups> held = &groups();
    const QString id = g->id();
    QList<Choice> choices;
    for (const E2eState& c : candidates) {
        // Starts from the friend's own address and is replaced by something better where there is
        // one: the person's name if it is not empty, else the person's address.
        QString label = c.address();
        if (c.person()) {
            if (c.person()->name() && !c.person()->name()->isEmpty()) label = *c.person()->name();
            else if (!c.person()->address().isEmpty()) label = c.person()->address();
        }
        // The label is only for reading; the address as the friends service gives it is what goes
        // to the group.
        const QString address = c.address();
        choices << Choice{label, &icons::userPlus,
                          [this, held, id, address] {
                              run([held, id, address]() -> QCoro::Task<> {
                                  if (!held) throw GroupStateError(QStringLiteral("Not in that group"));
                                  return held->add(id, address);
                              });
                          },
                          false};
    }
    showChoices(this, choices, QStringLiteral("Add a friend to ") + g->title());
}

// Does nothing if you have already left. Otherwise it asks first, and the request goes out when
// the choice is taken; the page then follows the group's change signal.
void ChatSettingsScreen::leave()
{
    const std::optional<Group> g = velanGroup();
    if (!g || g->gone()) return;
    QPointer<Groups> held = &groups();
    const QString id = g->id();
    showChoices(this,
                {Choice{QStringLiteral("Leave group"), &icons::logOut,
                        [this, held, id] {
                            run([held, id]() -> QCoro::Task<> {
                                if (!held) throw GroupStateError(QStringLiteral("Not in that group"));
                                return held->leave(id);
                            });
                        },
                        true}},
                QStringLiteral("Leave ") + g->title() +
                    QStringLiteral("? Its conversation stays on this phone, and you can be added again."));
}

// Shows a short note and logs instead of throwing when that cannot be done. Coroutines such as the
// one in befriend call it outside their try blocks and rely on this.
void ChatSettingsScreen::say(const QString& text, bool danger)
{
    try {
        toast(this, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& e) {
        qCWarning(lcChat) << "A conversation settings note could not be shown:" << e.what();
    }
}

}  // namespace velan
