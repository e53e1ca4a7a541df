/*
 * Shows the phone's contacts with friends on top, filters them as the user types and opens a
 * conversation for the person tapped. Typed text filters the friends at once and starts a pause
 * timer, after which an asynchronous contact search runs. Its answer is stored and rebuild() turns
 * friends, results and query into a flat list of rows. rebuild() then picks one of four contents
 * (reading, failed, empty, list), and showContent() has to create the list's column before
 * fillList() may put rows in it. Asynchronous answers reach the screen through a QPointer, so one
 * that arrives after the screen is gone is dropped.
 */
#include "settings/contacts_screen.h"

#include "components/input.h"
#include "components/overlay_scroll.h"
#include "core/friends/friends.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_styles.h"
#include "settings/person_row.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_log.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/view/typography.h"

#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace velan {

namespace contacts_parts {

using Answered = std::function<void(std::optional<QList<ContactFields>>, std::optional<QString>)>;
using Opened = std::function<void(std::optional<qint64>, std::optional<QString>)>;

// Turns the outcome of one search into a single callback. If the search throws, the results stay
// unset and the error holds the text. The query is taken by value because the coroutine may
// outlive the caller's string.
QCoro::Task<> contactsSearch(QString query, Answered answered)
{
    std::optional<QList<ContactFields>> results;
    std::optional<QString> error;
    try {
        auto searching = Sms::instance().searchContacts(query);
        results = co_await std::move(searching);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // Called outside the try block, so an exception thrown by the receiver is not mistaken for a
    // failed search.
    answered(std::move(results), std::move(error));
}

// Asks for the thread that belongs to one address, passed as a list of one. It reports the way
// contactsSearch does: a throw leaves the thread unset, which opened() takes as failure.
QCoro::Task<> contactsThreadFor(QString address, Opened opened)
{
    std::optional<qint64> thread;
    std::optional<QString> error;
    try {
        auto asking = Sms::instance().threadFor(QStringList{address});
        thread = co_await std::move(asking);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    opened(thread, std::move(error));
}

// Makes an empty string count as absent, so callers can fall through to the next source of a name,
// photo or address instead of stopping at a blank one.
std::optional<QString> contactsText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

// The "New group" row of the phone build: a disc with the people icon, the title over a line.
class NewGroupRow : public verrin::VerrinPressable {
public:
    NewGroupRow(std::function<void()> onTap, QWidget* parent) : VerrinPressable(parent)
    {
        setHaptic(verrin::HapticKind::light);
        setLabel(QStringLiteral("New group"));
        setPressScale(std::nullopt);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setOnPress(std::move(onTap));
        auto* line = new QHBoxLayout(this);
        line->setSpacing(0);
        m_disc = new QWidget(this);
        auto* discLayout = new QVBoxLayout(m_disc);
        discLayout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new AppIcon(icons::users, 18, 2, true, m_disc);
        discLayout->addWidget(icon, 0, Qt::AlignCenter);
        auto* gap = new QWidget(this);
        auto* column = new QVBoxLayout();
        column->setSpacing(0);
        auto* title = new ClampedText(QStringLiteral("New group"), 1, this);
        auto* line2 = new ClampedText(QStringLiteral("Of your friends, over the internet"), 1, this);
        column->addWidget(title);
        column->addWidget(line2);
        line->addWidget(m_disc, 0, Qt::AlignVCenter);
        line->addWidget(gap);
        line->addLayout(column, 1);
        // Presses must land on the row itself, not on its disc or texts, so the direct children
        // let mouse events through. This has to run after they have all been created; the icon
        // needs no flag of its own because it sits inside the disc.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The disc is a plain QWidget, so the row paints its circle from eventFilter() instead of
        // needing a subclass.
        m_disc->installEventFilter(this);
        // Sizes, fonts and colours all depend on the tokens, so they are set here rather than in
        // the constructor's body. The two stored colours are read later by the paint code, hence
        // the update() at the end.
        onLook(this, [this, line, gap, icon, title, line2](const verrin::Tokens& t) {
            const int side = int(t.lenOf(QStringLiteral("2.5rem")));
            m_disc->setFixedSize(side, side);
            m_discFill = verrin::qcolorOf(t.color(token::paper3));
            icon->setColor(verrin::qcolorOf(t.color(token::ink)));
            gap->setFixedWidth(px(t.space(3)));
            const int down = px(t.space(2) + 2);
            line->setContentsMargins(px(t.space(4)), down, px(t.space(4)), down);
            PageTextOptions first;
            first.weight = QStringLiteral("medium");
            first.color = t.color(token::ink);
            title->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), first));
            PageTextOptions second;
            second.color = t.color(token::ink3);
            line2->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), second));
            m_lit = verrin::qcolorOf(t.color(token::paper2));
            update();
        });
    }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        if (state.hovered || state.pressed) painter.fillRect(rect, m_lit);
    }
    // Draws the filled circle when the disc is due to paint and returns true, which keeps the
    // disc's own paint handler from running. The icon is a separate child widget and still paints
    // itself on top. Other events go on to the base class.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_disc && event->type() == QEvent::Paint) {
            QPainter painter(m_disc);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_discFill);
            painter.drawEllipse(QRectF(m_disc->rect()));
            return true;
        }
        return VerrinPressable::eventFilter(watched, event);
    }

private:
    QWidget* m_disc;
    QColor m_discFill;
    QColor m_lit;
};

}  // namespace contacts_parts

using namespace contacts_parts;

// Two rows are equal when they would look the same, so the person is compared by address, name and
// photo. fillList() relies on this to leave existing row views alone; a field that becomes visible
// in a row has to be added here, or its changes won't reach the screen.
bool ContactRow::operator==(const ContactRow& other) const
{
    const auto samePerson = [](const std::optional<Person>& a, const std::optional<Person>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->address() == b->address() && a->name() == b->name() && a->photo() == b->photo());
    };
    return heading == other.heading && samePerson(person, other.person) && label == other.label &&
           friendRow == other.friendRow;
}

// Merges friends and search results into one flat list: matching friends sorted by name, then the
// other contacts in the order the search gave them. With one matching friend and three results,
// one of which is that friend, the list has five rows: a heading, the friend, a second heading and
// two contacts.
QList<ContactRow> contactRows(const QList<E2eState>& friends, const QList<ContactFields>& results, const QString& query,
                              const std::function<bool(const QString& address)>& isFriend)
{
    // Results indexed by address key, so each friend can borrow details from the contact with the
    // same key. If two results share a key, the later one wins.
    QHash<QString, ContactFields> byKey;
    for (const ContactFields& map : results)
        byKey.insert(Friends::addressKey(map.value(QStringLiteral("address")).value_or(QString())), map);
    const QString lower = query.toLower();
    const QString queryKey = Friends::addressKey(query);

    QList<ContactRow> friendRows;
    for (const E2eState& state : friends) {
        // A friend who is not among the results gets an empty map here, and the lookups below then
        // yield nothing.
        const ContactFields map = byKey.value(Friends::addressKey(state.address()));
        const std::optional<Person>& own = state.person();
        // The friend's own details take precedence and the contact's fill the gaps. The address
        // falls back once more, to the one in the friend's state, so a friend without a stored
        // person still gets a row.
        QString address = own && !own->address().isEmpty() ? own->address() : QString();
        if (address.isEmpty()) address = contactsText(map.value(QStringLiteral("address"))).value_or(state.address());
        std::optional<QString> name = own ? contactsText(own->name()) : std::nullopt;
        if (!name) name = contactsText(map.value(QStringLiteral("name")));
        std::optional<QString> photo = own ? contactsText(own->photo()) : std::nullopt;
        if (!photo) photo = contactsText(map.value(QStringLiteral("photo")));
        if (!query.isEmpty()) {
            const bool byName = name && name->toLower().contains(lower);
            // The key of a query can be empty, and contains() is true for an empty string. Without
            // the first check such a query would match every friend by number.
            const bool byNumber = !queryKey.isEmpty() && Friends::addressKey(address).contains(queryKey);
            if (!byName && !byNumber) continue;
        }
        friendRows.append({std::nullopt, Person(address, name, photo), map.value(QStringLiteral("label")), true});
    }
    // Case is ignored, and a friend without a name is sorted by address. Reading a.person directly
    // is fine because each row appended above has a person.
    std::stable_sort(friendRows.begin(), friendRows.end(), [](const ContactRow& a, const ContactRow& b) {
        return a.person->name().value_or(a.person->address()).toLower() <
               b.person->name().value_or(b.person->address()).toLower();
    });

    QList<ContactRow> contacts;
    for (const ContactFields& map : results) {
        const QString address = map.value(QStringLiteral("address")).value_or(QString());
        // Someone who is a friend belongs to the upper group, so the same person isn't listed
        // twice. Without an isFriend function, no contact is left out.
        if (isFriend && isFriend(address)) continue;
        contacts.append({std::nullopt,
                         Person(address, map.value(QStringLiteral("name")), map.value(QStringLiteral("photo"))),
                         map.value(QStringLiteral("label")), false});
    }
    // Headings only serve to tell the two groups apart. With no friend to show, the contacts are
    // returned bare, and if they are empty too the caller gets an empty list and shows the empty
    // state.
    if (friendRows.isEmpty()) return contacts;
    QList<ContactRow> out;
    out.append({QStringLiteral("On Velan Zududaviv"), std::nullopt, std::nullopt, false});
    out.append(friendRows);
    if (!contacts.isEmpty()) {
        out.append({QStringLiteral("Contacts"), std::nullopt, std::nullopt, false});
        out.append(contacts);
    }
    return out;
}

// Falls back to the shared Friends instance and to Sms::onPhone() when the options leave these
// out. The column is built in a fixed order: search field, slot for the group row, then the
// content that showContent() adds.
ContactsScreen::ContactsScreen(Options options, QWidget* parent)
    : VelanPage({QStringLiteral("Contacts"), nullptr, new QWidget(), true}, parent),
      m_friends(options.friends ? options.friends : &Friends::instance()),
      m_onPhone(options.onPhone ? std::move(options.onPhone) : std::function<bool()>([] { return Sms::onPhone(); })),
      m_debounce(new Timer(this))
{
    setObjectName(QStringLiteral("contacts"));
    m_debounce->setSingleShot(true);
    connect(m_debounce, &Timer::timeout, this, [this]() { look(m_query); });

    QWidget* body = VelanPage::options().body;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* searchBox = new QWidget(body);
    auto* searchLayout = new QVBoxLayout(searchBox);
    verrin::VerrinSearchFieldOptions search;
    search.placeholder = QStringLiteral("Search contacts");
    search.size = verrin::VerrinFieldSize::md;
    search.onChanged = [this](const QString& text) { typed(text); };
    m_search = new verrin::VerrinSearchField(std::move(search), searchBox);
    searchLayout->addWidget(m_search);
    m_column->addWidget(searchBox);
    // The slot stays in the column for good, so the group row can come and go without its place
    // between search field and content having to be worked out again.
    m_newGroupSlot = new QWidget(body);
    auto* slotLayout = new QVBoxLayout(m_newGroupSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_newGroupSlot);
    onLook(searchBox, [searchLayout](const verrin::Tokens& t) {
        searchLayout->setContentsMargins(px(t.space(4)), 0, px(t.space(4)), px(t.space(2)));
    });

    connect(m_friends, &Friends::changed, this, [this]() { rebuild(); });
    // Rebuilding before the first search puts the spinner up, since there are neither results nor
    // an error yet. The empty query that follows asks for the list shown before anything is typed.
    rebuild();
    look(QString());
}

ContactsScreen::~ContactsScreen() = default;

bool ContactsScreen::phone() const
{
    return m_onPhone && m_onPhone();
}

// Each change restarts the pause, so a burst of typing leads to one search, for the text as it
// stands when the timer fires. Trimming makes a query of spaces count as no query.
void ContactsScreen::typed(const QString& text)
{
    m_query = text.trimmed();
    m_debounce->stop();
    m_debounce->start(pauseMs);
    // The friends are filtered here at once; the contacts follow the search.
    rebuild();
}

void ContactsScreen::look(const QString& query)
{
    // Each search takes the next number, which outdates the ones before it. If "a" went out as 5
    // and "an" as 6, a late answer to 5 no longer equals m_asked and is ignored, whatever order
    // the two arrive in.
    const int asked = ++m_asked;
    const QPointer<ContactsScreen> self(this);
    spawn(contactsSearch(query, [self, asked](std::optional<QList<ContactFields>> results, std::optional<QString> error) {
        if (self) self->answered(asked, std::move(results), std::move(error));
    }));
}

void ContactsScreen::answered(int asked, std::optional<QList<ContactFields>> results, std::optional<QString> error)
{
    // Only the newest search counts.
    if (asked != m_asked) return;
    if (results) {
        m_results = std::move(results);
        m_error.reset();
    } else {
        // Earlier results are kept when a search fails, so a list already on screen stays.
        // rebuild() shows the failure only if no search has succeeded yet.
        qCDebug(lcShell) << "the contacts could not be searched:" << error.value_or(QString());
        m_error = std::move(error);
    }
    rebuild();
}

// Starts opening a conversation. While one is being opened, further taps return at once, so a
// double tap can't open two.
void ContactsScreen::open(const Person& person)
{
    if (m_opening) return;
    m_opening = true;
    rebuild();
    const QPointer<ContactsScreen> self(this);
    spawn(contactsThreadFor(person.address(), [self, person](std::optional<qint64> thread, std::optional<QString> error) {
        if (self) self->opened(thread, person, std::move(error));
    }));
}

// Takes the thread lookup's answer. Without a thread the screen becomes usable again and a toast
// says why; with one, the shell opens it if this screen sits in a shell, otherwise the navigator
// does.
void ContactsScreen::opened(std::optional<qint64> thread, const Person& person, std::optional<QString> error)
{
    if (!thread) {
        m_opening = false;
        rebuild();
        // This runs from the coroutine's callback, outside its try block. A failing toast is
        // therefore caught here and only logged.
        try {
            toast(this, QStringLiteral("Couldn't open that conversation: ") + error.value_or(QString()),
                  verrin::VerrinToastTone::danger);
        } catch (const std::exception& failure) {
            qCWarning(lcShell) << "a conversation could not be opened and no toast could say so:" << failure.what();
        }
        return;
    }
    // Stays set: this screen is replaced by the conversation.
    if (AppShellState* shell = AppShell::maybeOf(this)) {
        shell->openThread(*thread, {person});
        return;
    }
    Navigator* navigator = Navigator::maybeOf(this);
    Route* here = Route::of(this);
    if (!navigator || !here) return;
    const auto build = ShellScreens::current().thread;
    if (!build) {
        // As the shell does for a screen no one registered; the contacts stay usable.
        qCWarning(lcShell) << "no screen is registered for a conversation so nothing opens";
        m_opening = false;
        rebuild();
        return;
    }
    RouteOptions fade;
    fade.enterMs = 140;
    fade.exitMs = 140;
    fade.transition = [](double value, bool, const QWidget*) { return RoutePose{{}, value}; };
    // The route's builder keeps its own copies of the id and the person, because it can run after
    // this function has returned.
    const qint64 id = *thread;
    // The predicate is false only for this screen's own route, so removal takes this screen away
    // and stops at the first other route. Going back from the conversation then doesn't lead to
    // the contacts.
    navigator->pushAndRemoveUntil(
        new Route([build, id, person](QWidget* host) { return build(host, id, {person}, std::nullopt); }, fade),
        [here](const Route* route) { return route != here; });
}

// Brings the whole screen in line with the current query, friends and results. It is called after
// each change to one of them and is cheap to repeat, since showContent() and fillList() return
// early when nothing visible differs.
void ContactsScreen::rebuild()
{
    // The phone build's way to a new group, while nothing is searched.
    const bool offer = phone() && m_query.isEmpty() && m_friends->available() && !m_friends->friends().isEmpty();
    if (offer && !m_newGroup) {
        m_newGroup = new NewGroupRow(
            [this]() {
                // Looked up at the tap rather than when the row is made, so a screen registered in
                // between is found.
                const ShellScreens::Plain build = ShellScreens::current().newGroup;
                if (AppShellState* shell = AppShell::maybeOf(this)) {
                    shell->show({QStringLiteral("new-group"), build}, {std::nullopt, QStringLiteral("contacts"), std::nullopt});
                } else if (!build) {
                    qCWarning(lcShell) << "no screen is registered for a new group so nothing opens";
                } else {
                    push(this, build);
                }
            },
            m_newGroupSlot);
        m_newGroupSlot->layout()->addWidget(m_newGroup);
    } else if (!offer && m_newGroup) {
        // deleteLater() waits for the event loop, so the row is hidden as well to free its space
        // at once. Clearing the pointer lets a later rebuild create a new row.
        m_newGroup->deleteLater();
        m_newGroup->hide();
        m_newGroup = nullptr;
    }

    // Unset results mean that no search has succeeded so far, which differs from a search that
    // found nobody. Friends wait for the first success as well, because their rows take names and
    // photos from the results.
    if (!m_results) {
        showContent(m_error ? Shows::failed : Shows::reading);
        return;
    }
    const Friends* friends = m_friends;
    m_rows = contactRows(m_friends->friends(), *m_results, m_query, [friends](const QString& address) {
        const std::optional<E2eState> state = friends->of(address);
        return state && state->isFriend();
    });
    // The order matters: the rows decide which content is shown, and fillList() needs the column
    // that showContent() creates for a list.
    showContent(m_rows.isEmpty() ? Shows::empty : Shows::list);
    if (m_shows == Shows::list) fillList();
}

// Swaps the widget below the search field for the one that fits the given state. If that state is
// already showing it does nothing, so a list keeps its widgets and scroll position while its rows
// change.
void ContactsScreen::showContent(Shows shows)
{
    // The empty state says the query it was built for.
    const bool same = m_content && shows == m_shows && (shows != Shows::empty || m_emptyFor == m_query);
    if (same) return;
    m_shows = shows;
    QWidget* fresh = nullptr;
    // These pointers lead into the content about to be deleted, so they are cleared first.
    // Resetting m_listed matters just as much: otherwise fillList() could find the rows unchanged
    // and leave a new column empty.
    m_scroll = nullptr;
    m_listColumn = nullptr;
    m_rowViews.clear();
    m_note = nullptr;
    m_listed.reset();
    m_noteShown.reset();
    m_emptyFor.reset();
    const auto emptyIcon = []() {
        auto* icon = new AppIcon(icons::contactRound, 28, 2, true);
        onLook(icon, [icon](const verrin::Tokens& t) { icon->setColor(verrin::qcolorOf(t.color(token::ink3))); });
        return icon;
    };
    const auto emptyText = [](const QString& text) {
        auto* view = new ClampedText(text, 8);
        onLook(view, [view](const verrin::Tokens& t) {
            PageTextOptions options;
            options.color = t.color(token::ink3);
            view->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), options));
        });
        return view;
    };
    // Centres the message a little high: one part of the spare height goes above and two below, so
    // 300 spare pixels split into about 100 and 200.
    const auto padded = [](QWidget* child) {
        auto* box = new QWidget();
        auto* layout = new QVBoxLayout(box);
        layout->addStretch(1);
        layout->addWidget(child);
        layout->addStretch(2);
        onLook(box, [layout](const verrin::Tokens& t) {
            const int m = px(t.space(6));
            layout->setContentsMargins(m, m, m, m);
        });
        return box;
    };
    switch (shows) {
    case Shows::reading: {
        auto* box = new QWidget();
        auto* layout = new QVBoxLayout(box);
        layout->addStretch(1);
        layout->addWidget(new VelanSpinner(26, QStringLiteral("Reading your contacts…"), SpinnerLabel::shown), 0,
                          Qt::AlignCenter);
        layout->addStretch(1);
        fresh = box;
        break;
    }
    case Shows::failed: {
        // On the phone the reason is the search's own error text. Elsewhere the contacts come from
        // the phone, so a fixed sentence about reaching it is shown instead.
        const QString text = phone() ? m_error.value_or(QString())
                                     : QStringLiteral("They are on the phone, which isn't reachable just now.");
        // Trying again uses the query as it is at the tap. This message stays up until the new
        // answer arrives, as look() itself doesn't rebuild.
        fresh = padded(new SettingsEmpty(emptyIcon(), QStringLiteral("Your contacts couldn't be read"), emptyText(text),
                                         SettingsEmptyAction{QStringLiteral("Try again"), [this]() { look(m_query); }}));
        break;
    }
    case Shows::empty: {
        m_emptyFor = m_query;
        if (m_query.isEmpty()) {
            fresh = padded(new SettingsEmpty(emptyIcon(), QStringLiteral("No contacts"),
                                             emptyText(QStringLiteral("People in the phone's contacts appear here."))));
        } else {
            fresh = padded(new SettingsEmpty(
                emptyIcon(), QStringLiteral("Nobody found"),
                emptyText(QStringLiteral("No name or number in your contacts matches \"") + m_query +
                          QStringLiteral("\"."))));
        }
        break;
    }
    case Shows::list: {
        m_scroll = new QScrollArea();
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        auto* inner = new QWidget();
        inner->setAutoFillBackground(false);
        m_listColumn = new QVBoxLayout(inner);
        m_listColumn->setSpacing(0);
        // The stretch stays the last item and keeps a short list at the top. fillList() counts on
        // it being there when it works out where to insert.
        m_listColumn->addStretch(1);
        onLook(inner, [this](const verrin::Tokens& t) {
            // The old inner widget lives on until the event loop deletes it, and by then
            // m_listColumn may already be null, hence the check.
            if (m_listColumn) m_listColumn->setContentsMargins(0, 0, 0, px(t.space(6)));
        });
        m_scroll->setWidget(inner);
        m_scroll->viewport()->setAutoFillBackground(false);
        verrin::VerrinOverlayScrollBar::install(m_scroll);
        fresh = m_scroll;
        break;
    }
    }
    QWidget* body = VelanPage::options().body;
    // Setting a parent hides a widget, which is why show() is called at the end, once the layout
    // holds it.
    fresh->setParent(body);
    if (m_content) {
        // The layout's item that held the old content is handed back to be freed.
        delete m_column->replaceWidget(m_content, fresh);
        m_content->hide();
        m_content->deleteLater();
    } else {
        // Only the first content is added with a stretch factor. Later ones replace it in the same
        // layout slot and so inherit that factor, which gives the content the height left below
        // the search field.
        m_column->addWidget(fresh, 1);
    }
    m_content = fresh;
    fresh->show();
}

// Brings the list column in line with m_rows. Changed rows are all replaced rather than patched
// one by one, while a change of the note alone leaves the row views untouched. It may only run
// while the list is showing, as it uses m_listColumn unchecked.
void ContactsScreen::fillList()
{
    const bool note = m_query.isEmpty();
    if (m_listed && *m_listed == m_rows && m_noteShown == note) return;
    if (!m_listed || *m_listed != m_rows) {
        for (QWidget* view : std::as_const(m_rowViews)) {
            m_listColumn->removeWidget(view);
            view->hide();
            view->deleteLater();
        }
        m_rowViews.clear();
        int at = 0;
        for (const ContactRow& row : std::as_const(m_rows)) {
            // The counter is both the insert position and the test for the first row. Counting
            // from 0 puts the new views ahead of the note and the stretch that are still in the
            // column.
            QWidget* view = row.heading ? headingView(*row.heading, at == 0) : personView(row);
            m_listColumn->insertWidget(at++, view);
            m_rowViews.append(view);
        }
        m_listed = m_rows;
    }
    if (!m_note) {
        auto* box = new QWidget();
        auto* layout = new QVBoxLayout(box);
        auto* text = new ClampedText(QStringLiteral("The people you text most. Search to find anyone else."), 4, box);
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text);
        onLook(box, [layout, text](const verrin::Tokens& t) {
            layout->setContentsMargins(px(t.space(4)), px(t.space(3)), px(t.space(4)), 0);
            PageTextOptions options;
            options.color = t.color(token::ink3);
            text->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), options));
        });
        m_listColumn->insertWidget(m_listColumn->count() - 1, box);
        m_note = box;
    }
    // Last among the items, before the stretch.
    m_listColumn->removeWidget(m_note);
    m_listColumn->insertWidget(m_listColumn->count() - 1, m_note);
    // The note speaks of the list shown without a query, so it is hidden during a search but kept
    // for the next time.
    m_note->setVisible(note);
    m_noteShown = note;
}

// A heading further down gets more space above it, to set its group apart from the rows before;
// the first one already sits below the search field.
QWidget* ContactsScreen::headingView(const QString& text, bool first)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    auto* view = new ClampedText(text, 1, box);
    layout->addWidget(view);
    onLook(box, [layout, view, first](const verrin::Tokens& t) {
        layout->setContentsMargins(px(t.space(4)), px(first ? t.space(1) : t.space(4)), px(t.space(4)),
                                   px(t.space(1)));
        PageTextOptions options;
        options.color = t.color(token::ink3);
        options.weight = QStringLiteral("semibold");
        view->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), options));
    });
    return box;
}

// Builds the view of a row that has a person; fillList() sends rows with a heading elsewhere. A
// named person shows as "Ana" over "555 0100 · mobile", or over the address alone if there is no
// label. Without a name the address becomes the title, and there is no second line.
QWidget* ContactsScreen::personView(const ContactRow& row)
{
    const Person person = *row.person;
    const std::optional<QString> name = contactsText(person.name());
    std::optional<QString> second;
    if (name) {
        second = person.address();
        if (row.label && !row.label->isEmpty()) *second += QStringLiteral(" · ") + *row.label;
    }
    QWidget* mark = nullptr;
    if (row.friendRow) {
        auto* icon = new AppIcon(icons::userCheck, 16, 2, true);
        icon->setLabel(QStringLiteral("Friend"));
        onLook(icon, [icon](const verrin::Tokens& t) { icon->setColor(verrin::qcolorOf(t.color(token::ink3))); });
        mark = icon;
    }
    // The tap handler holds a QPointer and its own copy of the person, so it depends neither on
    // the screen still being there nor on m_rows, which the next rebuild replaces.
    const QPointer<ContactsScreen> self(this);
    return new PersonRow({person, name.value_or(person.address()), second, mark, name.value_or(person.address()),
                          [self, person]() {
                              if (self) self->open(person);
                          }});
}

}  // namespace velan
