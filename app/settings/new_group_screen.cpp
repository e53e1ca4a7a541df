/*
 * Lets the user tick friends and turns the ticked ones into a group. The chosen addresses and the
 * busy flag are the shared state, and restate() carries both onto the marks, row labels, help text
 * and button, so whatever changes them calls it afterwards. changed() follows the friends service,
 * drops choices that no longer hold and rebuilds the rows when what they show differs. make()
 * starts the newGroupCreate() coroutine, whose outcome comes back through created(): the
 * conversation opens, or a toast says why not. Callbacks that can outlive the screen hold a
 * QPointer to it.
 */
#include "settings/new_group_screen.h"

#include "components/input.h"
#include "components/overlay_scroll.h"
#include "core/friends/friends.h"
#include "settings/kit/settings_styles.h"
#include "settings/person_row.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_log.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/view/typography.h"

#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace new_group_parts {

using Made = std::function<void(std::optional<Group>, std::optional<QString>, bool)>;

// Runs the creation and reports through `made` in one of three ways: a group, a refusal text meant
// for the user, or the failed flag with the details left to the log. The arguments are taken by
// value because the coroutine goes on after the caller has returned, when references to its
// temporaries would dangle.
QCoro::Task<> newGroupCreate(QPointer<Groups> groups, QString name, QStringList addresses, Made made)
{
    if (!groups) co_return;
    std::optional<Group> group;
    std::optional<QString> refusal;
    bool failed = false;
    try {
        auto creating = groups->create(name, addresses);
        group = co_await std::move(creating);
    } catch (const GroupStateError& error) {
        // This handler has to come before the catch-all, which would otherwise swallow the
        // refusal's text and leave the user with the general message.
        refusal = error.text();
    } catch (...) {
        failed = true;
        logLine(lcShell(), QtWarningMsg,
                QStringLiteral("a group could not be made: ") + errorText(std::current_exception()));
    }
    // Called outside the try, so an exception thrown by the callback is not mistaken for a failed
    // creation.
    made(std::move(group), std::move(refusal), failed);
}

// "Create" on a pill: ink while it can be pressed, quiet paper while not.
class CreateButton : public verrin::VerrinPressable {
public:
    explicit CreateButton(QWidget* parent) : VerrinPressable(parent)
    {
        setHaptic(verrin::HapticKind::light);
        setLabel(QStringLiteral("Create group"));
        // The pill leaves the corners of its rectangle unpainted, so Qt must not assume that the
        // widget covers its whole area.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        onLook(this, [this](const verrin::Tokens& t) {
            PageTextOptions text;
            text.weight = QStringLiteral("semibold");
            m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("sm")), text));
            m_ink = verrin::qcolorOf(t.color(token::ink));
            m_paper = verrin::qcolorOf(t.color(token::paper));
            m_paper3 = verrin::qcolorOf(t.color(token::paper3));
            m_ink3 = verrin::qcolorOf(t.color(token::ink3));
            m_radius = t.lenOf(QStringLiteral("1.2rem"));
            m_across = t.space(4);
            m_down = t.space(2);
            // sizeHint() is worked out from the font and paddings set here, so a new look needs a
            // new layout as well as a repaint.
            updateGeometry();
            update();
        });
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_font);
        // Rounded up so that a fraction of a pixel never clips the word: with the starting padding
        // of 16, a text 46.3 wide gives 78.3, hence 79.
        return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Create")) + 2 * m_across)),
                int(std::ceil(metrics.height() + 2 * m_down))};
    }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        const bool on = !state.disabled;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? m_ink : m_paper3);
        // Held to half the height, beyond which the corners would overlap. At a height of 33 the
        // starting radius of 19 becomes 16.5, which makes the ends full half circles.
        const double radius = std::min(m_radius, rect.height() / 2);
        painter.drawRoundedRect(rect, radius, radius);
        painter.setPen(on ? m_paper : m_ink3);
        painter.setFont(m_font);
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("Create"));
    }

private:
    QFont m_font;
    QColor m_ink;
    QColor m_paper;
    QColor m_paper3;
    QColor m_ink3;
    double m_radius = 19;
    double m_across = 16;
    double m_down = 8;
};

// The round mark at the end of a friend's row: filled with a tick when chosen.
class ChosenMark : public QWidget {
public:
    explicit ChosenMark(bool chosen, QWidget* parent = nullptr) : QWidget(parent), m_chosen(chosen)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        m_tick = new AppIcon(icons::check, 14, 3, false, this);
        m_tick->setVisible(chosen);
        onLook(this, [this](const verrin::Tokens& t) {
            const int side = int(std::round(t.lenOf(QStringLiteral("1.5rem"))));
            setFixedSize(side, side);
            // Centres the tick: one 14 wide in a mark of 24 sits 5 from the edge.
            m_tick->move((side - m_tick->sizeHint().width()) / 2, (side - m_tick->sizeHint().height()) / 2);
            m_ink = verrin::qcolorOf(t.color(token::ink));
            m_ink4 = verrin::qcolorOf(t.color(token::ink4));
            m_tick->setColor(verrin::qcolorOf(t.color(token::paper)));
            update();
        });
    }

    bool chosen() const { return m_chosen; }
    void setChosen(bool chosen)
    {
        // restate() calls this for each row on every change, so the early return limits repainting
        // to the marks that really flip.
        if (chosen == m_chosen) return;
        m_chosen = chosen;
        m_tick->setVisible(chosen);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_chosen ? m_ink : m_ink4, 1.5));
        painter.setBrush(m_chosen ? QBrush(m_ink) : QBrush(Qt::NoBrush));
        // The 1.5 wide outline is drawn half to each side of its path, so the circle is inset by
        // 0.75 to keep the line inside the widget. In a mark of 24 the path is 22.5 across and the
        // stroke just reaches the edges.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }

private:
    bool m_chosen;
    AppIcon* m_tick;
    QColor m_ink;
    QColor m_ink4;
};

QString newGroupRowLabel(const Person& person, bool chosen)
{
    return person.label() + (chosen ? QStringLiteral(", chosen") : QStringLiteral(", not chosen"));
}

Person newGroupPerson(const E2eState& state)
{
    // A friend whose state carries no person still gets a row, built from the address alone.
    return state.person().value_or(Person(state.address()));
}

// What the rows show of a friend: when it changes the rows are built again.
QString newGroupLook(const Person& person)
{
    // The separator keeps neighbouring fields apart: without it "ab" with "c" and "a" with "bc"
    // would look the same. A missing name or photo counts as an empty one.
    return person.address() + QLatin1Char('\x1f') + person.name().value_or(QString()) + QLatin1Char('\x1f') +
           person.photo().value_or(QString());
}

}  // namespace new_group_parts

using namespace new_group_parts;

NewGroupScreen::NewGroupScreen(Options options, QWidget* parent)
    : VelanPage({QStringLiteral("New group"), nullptr, new QWidget(), true, {new CreateButton(nullptr)}}, parent),
      m_friends(options.friends ? options.friends : &Friends::instance()),
      m_groups(options.groups ? options.groups : &Groups::instance()),
      m_controller(new verrin::VerrinTextController(QString(), this))
{
    setObjectName(QStringLiteral("new group"));
    // The cast holds because the constructor's own initialiser puts a CreateButton in as the
    // page's first action; changing the order of the actions there would break it.
    m_create = static_cast<CreateButton*>(VelanPage::options().actions.first());
    m_create->setOnPress({});

    QWidget* body = VelanPage::options().body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget(body);
    auto* topColumn = new QVBoxLayout(top);
    verrin::VerrinInputOptions name;
    name.size = verrin::VerrinFieldSize::md;
    name.type = verrin::VerrinInputType::text;
    name.controller = m_controller;
    name.placeholder = QStringLiteral("Group name");
    name.semanticLabel = QStringLiteral("Group name");
    m_name = new verrin::VerrinInput(std::move(name), top);
    m_help = new ClampedText(QString(), 4, top);
    topColumn->addWidget(m_name);
    topColumn->addWidget(m_help);
    column->addWidget(top);

    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget();
    m_list = new QVBoxLayout(inner);
    m_list->setSpacing(0);
    // The stretch stays last, since rows are inserted from index 0 in front of it. It takes up the
    // spare height and keeps a short list packed at the top.
    m_list->addStretch(1);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    verrin::VerrinOverlayScrollBar::install(scroll);
    column->addWidget(scroll, 1);

    onLook(top, [this, topColumn](const verrin::Tokens& t) {
        topColumn->setContentsMargins(px(t.space(4)), px(t.space(2)), px(t.space(4)), px(t.space(2)));
        topColumn->setSpacing(px(t.space(2)));
        PageTextOptions text;
        text.color = t.color(token::ink3);
        m_help->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), text));
    });
    onLook(inner, [this](const verrin::Tokens& t) { m_list->setContentsMargins(0, 0, 0, px(t.space(6))); });

    // Passing this as the context ends the connection with the screen. The direct call below fills
    // the first rows and has to come last, because it uses the list, help text and button made
    // above.
    connect(m_friends, &Friends::changed, this, [this]() { changed(); });
    changed();
}

NewGroupScreen::~NewGroupScreen() = default;

QWidget* NewGroupScreen::createButton() const
{
    return m_create;
}

// The name plays no part, so a group can be made with the field empty. The busy flag keeps a
// second creation from starting while one is running.
bool NewGroupScreen::canCreate() const
{
    return !m_chosen.isEmpty() && !m_busy;
}

void NewGroupScreen::toggle(const QString& address)
{
    // removeOne() is false when the address was not in the list, and then it is appended.
    // Unticking and ticking again therefore moves a friend to the end: A, B becomes B, A.
    if (!m_chosen.removeOne(address)) m_chosen.append(address);
    restate();
}

void NewGroupScreen::changed()
{
    const QList<E2eState> friends = m_friends->friends();
    QStringList looks;
    QStringList addresses;
    for (const E2eState& state : friends) {
        looks << newGroupLook(newGroupPerson(state));
        addresses << state.address();
    }
    // Only friends can be chosen: one who is no longer a friend cannot stay ticked out of sight.
    m_chosen.erase(std::remove_if(m_chosen.begin(), m_chosen.end(),
                                  [&addresses](const QString& address) { return !addresses.contains(address); }),
                   m_chosen.end());
    // The comparison includes order, so friends who only swap places also cause a rebuild. A
    // change that alters nothing on show keeps the existing widgets.
    if (looks != m_listed) {
        for (PersonRow* row : std::as_const(m_rows)) {
            m_list->removeWidget(row);
            row->hide();
            // The row disappears at once but is destroyed only when the event loop gets to it, so
            // a row whose own press led here is not deleted while still handling it.
            row->deleteLater();
        }
        // The three lists run in parallel: one index means the same friend in each, and restate()
        // depends on that, so they are cleared and filled together.
        m_rows.clear();
        m_marks.clear();
        m_rowAddresses.clear();
        int at = 0;
        for (const E2eState& state : friends) {
            const Person person = newGroupPerson(state);
            const QString address = state.address();
            // Rows start out unticked even for friends already chosen; the restate() at the end of
            // this method puts their ticks back.
            auto* mark = new ChosenMark(false);
            const QPointer<NewGroupScreen> self(this);
            auto* row = new PersonRow({person, person.label(),
                                       person.name() && !person.name()->isEmpty() ? std::optional(person.address())
                                                                                   : std::nullopt,
                                       mark, newGroupRowLabel(person, false), [self, address]() {
                                           if (self) self->toggle(address);
                                       }});
            m_list->insertWidget(at++, row);
            m_rows.append(row);
            m_marks.append(mark);
            m_rowAddresses.append(address);
        }
        m_listed = looks;
    }
    // Needed even when the rows were kept, because the chosen set may just have shrunk.
    restate();
}

void NewGroupScreen::restate()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Person& person = m_rows[i]->person();
        const bool chosen = m_chosen.contains(m_rowAddresses.value(i));
        m_marks[i]->setChosen(chosen);
        m_rows[i]->setLabel(newGroupRowLabel(person, chosen));
    }
    m_help->setText(m_chosen.isEmpty()
                        ? QStringLiteral("Choose who is in it. A group is made of friends, and you can add more later.")
                        : QString::number(m_chosen.size()) + QStringLiteral(" chosen. You will be its admin."));
    // The handler is given or taken away along with canCreate(), so a press cannot reach make()
    // from the button while nobody is chosen or a creation is running.
    if (canCreate()) {
        const QPointer<NewGroupScreen> self(this);
        m_create->setOnPress([self]() {
            if (self) self->make();
        });
    } else {
        m_create->setOnPress({});
    }
    m_create->update();
}

// Can be called without the button, so it checks the chosen set and the busy flag for itself.
void NewGroupScreen::make()
{
    // Chosen people who are no longer friends are not sent.
    QStringList addresses;
    for (const QString& address : std::as_const(m_chosen))
        if (m_friends->isFriend(address)) addresses << address;
    m_chosen = addresses;
    if (m_chosen.isEmpty() || m_busy) {
        restate();
        return;
    }
    // Set before the task starts, because a QCoro task runs straight away up to its first
    // suspension. A creation that failed at once would clear the flag in created(), and setting it
    // afterwards would leave the button off.
    m_busy = true;
    restate();
    // The screen may be closed while the group is being made; the outcome is then dropped without
    // touching it.
    const QPointer<NewGroupScreen> self(this);
    spawn(newGroupCreate(QPointer<Groups>(m_groups), m_controller->text(), m_chosen,
                         [self](std::optional<Group> group, std::optional<QString> refusal, bool failed) {
                             if (self) self->created(std::move(group), std::move(refusal), failed);
                         }));
}

void NewGroupScreen::created(std::optional<Group> group, std::optional<QString> refusal, bool failed)
{
    if (!group) {
        // Clearing the flag brings the button back with the name and ticks untouched, so the user
        // can simply try again.
        m_busy = false;
        restate();
        const QString text = refusal && !failed ? *refusal : QStringLiteral("Couldn't make the group");
        // An exception from the toast is logged here, so it does not travel back into the
        // coroutine that delivered the outcome.
        try {
            toast(this, text, verrin::VerrinToastTone::danger);
        } catch (const std::exception& error) {
            qCWarning(lcShell) << "a group was not made and no toast could say so:" << error.what();
        }
        return;
    }
    QList<Person> people;
    for (const GroupMember& member : group->others()) people << Person(member.address(), member.name(), member.photo());
    // With a shell around it, the screen gives way to the new conversation. Without one it just
    // asks the navigator, if there is any, to go back.
    if (AppShellState* shell = AppShell::maybeOf(this)) {
        shell->openThread(group->thread(), people);
        return;
    }
    if (Navigator* navigator = Navigator::maybeOf(this)) navigator->maybePop();
}

}  // namespace velan
