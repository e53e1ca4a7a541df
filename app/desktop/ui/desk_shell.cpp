/*
 * Builds the desktop root around the shared AppShell and keeps its link line in step with the
 * phone link. An open session is read from PhoneLink::via() having a value: DeskShell makes a
 * LinkStatus while there is none and takes it away once there is. PhoneLink::changed drives the
 * shell's and the empty pane's follow(), while the count of waiting texts arrives through
 * LinkCalls::waitingChanged. DeskShell also owns the DeskSettings behind the two registered
 * section sources, so its destructor takes things down in a fixed order.
 */
#include "desktop/ui/desk_shell.h"

#include "desktop/desk_scope.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/phone_link.h"
#include "desktop/ui/desk_settings.h"
#include "desktop/ui/pair_wizard.h"
#include "settings/kit/settings_sections.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/update_banner/update_banner.h"
#include "tokens/fallback.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velan {

namespace {

// The warning mark keeps its own amber whatever the theme.
const QColor kLinkWarningAmber(0xc2, 0x7c, 0x00);

QColor deskShellColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

SettingsSource deskSource(const DeskShell* owner, const char* name, DeskSettings* settings, bool first)
{
    SettingsSource source;
    source.owner = owner;
    source.name = QString::fromLatin1(name);
    // Holds the settings through a QPointer, so a source asked after they are deleted gives an
    // empty list. `first` picks which of the two section lists this source stands for.
    source.sections = [settings = QPointer<DeskSettings>(settings), first]() {
        if (!settings) return QList<SettingsSection>();
        return first ? settings->first() : settings->after();
    };
    return source;
}

}  // namespace

// LinkStatus

QString LinkStatus::text(const PhoneLink& link, int waiting)
{
    // A count of 1 adds " · 1 text waiting" and 3 adds " · 3 texts waiting"; zero or less leaves
    // the link's own line as it is.
    QString line = linkLine(link);
    if (waiting >= 1) {
        line += QStringLiteral(" · ") + QString::number(waiting) +
                (waiting == 1 ? QStringLiteral(" text") : QStringLiteral(" texts")) + QStringLiteral(" waiting");
    }
    return line;
}

LinkStatus::Mark LinkStatus::markFor(const PhoneLink& link)
{
    // An open session wins over phoneForgot(). Only "local" gives the wifi mark, and any other
    // route gives the cloud.
    if (const auto via = link.via()) return *via == QLatin1String("local") ? Mark::wifi : Mark::cloud;
    if (link.phoneForgot()) return Mark::warning;
    return Mark::spinner;
}

// `link` is dereferenced before the body runs, so it must not be null here; the later methods
// check the QPointer, as the link may go first.
LinkStatus::LinkStatus(PhoneLink* link, int waiting, QWidget* parent)
    : QWidget(parent), m_link(link), m_mark(markFor(*link)), m_waiting(waiting)
{
    setObjectName(QStringLiteral("link-status"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_leading = makeMark(m_mark);
    m_row->addWidget(m_leading, 0, Qt::AlignVCenter);
    auto* gap = new QWidget(this);
    gap->setFixedWidth(8);
    m_row->addWidget(gap);
    m_line = new ClampedText(text(*link, waiting), 1, this);
    // The text's own width is ignored, so a long line can't push the row wider; the stretch of 1
    // gives it the space the mark and lock leave.
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_row->addWidget(m_line, 1, Qt::AlignVCenter);
    // Called after the line is in the row, because the lock is appended and has to come last.
    followLock();
    onLook(this, [this, gap](const verrin::Tokens& t) {
        const QColor ink = deskShellColor(t, token::ink3);
        IconTheme::set(this, ink);
        gap->setFixedWidth(px(t.space(2)));
        PageTextOptions options;
        options.color = t.color(token::ink3);
        m_line->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), options));
    });
}

QWidget* LinkStatus::makeMark(Mark mark)
{
    const double markSize = verrin::baseLength(verrin::token::iconSm);
    switch (mark) {
    case Mark::wifi:
    case Mark::cloud:
        return new AppIcon(mark == Mark::wifi ? icons::wifi : icons::cloud, markSize, 2, false, this);
    case Mark::warning: {
        auto* warning = new AppIcon(icons::triangleAlert, markSize, 2, true, this);
        warning->setColor(kLinkWarningAmber);
        return warning;
    }
    case Mark::spinner:
        break;
    }
    return new VelanSpinner(markSize, QStringLiteral("Connecting to your phone"), SpinnerLabel::spoken, this);
}

void LinkStatus::setWaiting(int waiting)
{
    // Kept even if the link is gone, since follow() writes the line again from this count.
    m_waiting = waiting;
    if (m_link) m_line->setText(text(*m_link, waiting));
}

void LinkStatus::follow()
{
    if (!m_link) return;
    m_line->setText(text(*m_link, m_waiting));
    followLock();
    const Mark mark = markFor(*m_link);
    // The same mark keeps its widget, so a running spinner isn't started over each time the link
    // reports a change.
    if (mark == m_mark) return;
    // Only the mark is another kind of widget; the line and the lock stay.
    m_mark = mark;
    QWidget* next = makeMark(mark);
    // The layout's item that held the old mark is handed back to be freed.
    delete m_row->replaceWidget(m_leading, next);
    // replaceWidget only takes the old mark out of the layout; the widget is still a child of this
    // one and has to be deleted here.
    delete m_leading;
    m_leading = next;
}

void LinkStatus::followLock()
{
    const bool sealed = m_link && m_link->via().has_value();
    // Nothing to do when the lock already matches the session. This keeps repeated calls from
    // adding a second lock.
    if (sealed == (m_lock != nullptr)) return;
    if (!sealed) {
        delete m_lock;
        // m_lock is a plain pointer and also tells whether a lock is shown, so it must be cleared
        // after the delete.
        m_lock = nullptr;
        return;
    }
    m_lock = new AppIcon(icons::lock, verrin::token::iconXs, 2.4, false, this);
    m_lock->setLabel(QStringLiteral("Sealed"));
    m_row->addWidget(m_lock, 0, Qt::AlignVCenter);
}

// DeskEmptyPane

QString DeskEmptyPane::pairedLine(const PhoneLink& link)
{
    if (!link.paired()) return {};
    return QStringLiteral("Paired with ") + link.paired()->name +
           QStringLiteral(". What you send goes through it, sealed between the two.");
}

DeskEmptyPane::DeskEmptyPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desk-empty"));
    // Makes Qt paint the palette's Window colour behind the pane; the look handler below sets that
    // colour from the tokens.
    setAutoFillBackground(true);
    m_link = &DeskScope::of(parent).link();
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    m_mark = new AppIcon(icons::velan, verrin::token::iconMark, 2, true, this);
    m_title = new ClampedText(QStringLiteral("Choose a conversation"), 2, this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_hint = new ClampedText(QString(), 4, this);
    m_hint->setAlignment(Qt::AlignHCenter);
    auto* gapAfterMark = new QWidget(this);
    auto* gapAfterTitle = new QWidget(this);
    // Equal stretches here and after the hint keep the column centred vertically.
    column->addStretch(1);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    column->addWidget(gapAfterMark);
    column->addWidget(m_title);
    column->addWidget(gapAfterTitle);
    column->addWidget(m_hint);
    column->addStretch(1);
    onLook(this, [this, column, gapAfterMark, gapAfterTitle](const verrin::Tokens& t) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, deskShellColor(t, verrin::token::bg));
        setPalette(palette);
        const int side = px(t.space(6));
        column->setContentsMargins(side, 0, side, 0);
        gapAfterMark->setFixedHeight(px(t.space(3)));
        gapAfterTitle->setFixedHeight(px(t.space(1)));
        m_mark->setColor(deskShellColor(t, token::ink4));
        PageTextOptions title;
        title.color = t.color(token::ink2);
        title.weight = QStringLiteral("semibold");
        m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("lg")), title));
        PageTextOptions hint;
        hint.color = t.color(token::ink3);
        m_hint->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), hint));
    });
    if (m_link) connect(m_link, &PhoneLink::changed, this, &DeskEmptyPane::follow);
    // The signal tells only of later changes, so the hint gets its first text here.
    follow();
}

void DeskEmptyPane::follow()
{
    m_hint->setText(m_link ? pairedLine(*m_link) : QString());
}

// DeskShell

DeskShell::DeskShell(QWidget* parent) : QWidget(parent), m_watch(std::make_unique<UpdateWatch>())
{
    setObjectName(QStringLiteral("desk-shell"));
    DeskScope& scope = DeskScope::of(parent);
    m_link = &scope.link();
    // Made without a parent, so the destructor deletes it by hand.
    m_settings = new DeskSettings(&scope.calls(), scope.peers(), m_link, scope.updates());
    // The watch list is handed over with this source only; the second one is added without it.
    m_firstSource = SettingsSources::add(deskSource(this, "first", m_settings, true), true, m_settings->watch());
    m_afterSource = SettingsSources::add(deskSource(this, "after", m_settings, false), false);

    AppShell::Options options;
    options.empty = [](QWidget* host) -> QWidget* { return new DeskEmptyPane(host); };
    // The shell gets a bare pointer to the watch. m_watch is freed after the destructor's body,
    // which deletes the shell, so the observer outlives its user.
    options.observers = {m_watch.get()};
    m_shell = new AppShell(std::move(options), this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_shell);

    connect(m_link, &PhoneLink::changed, this, &DeskShell::follow);
    LinkCalls* calls = &scope.calls();
    connect(calls, &LinkCalls::waitingChanged, this, [this, calls]() {
        // There is no line while a session is open. The count isn't lost, as follow() reads it
        // afresh when it makes the next line.
        if (m_status) m_status->setWaiting(calls->waiting());
    });
    // Comes after m_shell is set, since follow() returns early without it; this puts up the first
    // line if no session is open yet.
    follow();
}

DeskShell::~DeskShell()
{
    // The sources go first, so the settings list stops asking for sections before the object
    // behind them is deleted.
    SettingsSources::remove(m_firstSource);
    SettingsSources::remove(m_afterSource);
    // The shell and its screens go before the settings they may still read.
    delete m_shell;
    // A QPointer, so it is already null if the line was deleted along with the shell, and deleting
    // null does nothing.
    delete m_status;
    if (m_settings) {
        m_settings->dispose();
        delete m_settings;
    }
}

void DeskShell::follow()
{
    if (!m_link || !m_shell) return;
    // The line shows until the link is up; while it shows it follows the link in place.
    if (m_link->via()) {
        if (!m_status) return;
        // The member is cleared before the shell is told, so status() never hands out a line that
        // is on its way out. `old` is a QPointer too: should the shell delete the line itself, the
        // delete below does nothing.
        QPointer<LinkStatus> old = m_status;
        m_status = nullptr;
        m_shell->setStatus(nullptr);
        delete old;
        return;
    }
    if (m_status) {
        m_status->follow();
        return;
    }
    // Reads the current count, because waitingChanged reports only changes after this point.
    m_status = new LinkStatus(m_link, DeskScope::of(this).calls().waiting());
    m_shell->setStatus(m_status);
}

}  // namespace velan
