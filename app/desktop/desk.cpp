#include "desktop/desk.h"

#include "chat/accent_sheets.h"
#include "components/screen_focus.h"
#include "components/toast.h"
#include "core/app_state.h"
#include "core/emoji_sets.h"
#include "desktop/desk_scope.h"
#include "desktop/link/phone_link.h"
#include "desktop/ui/desk_shell.h"
#include "desktop/ui/pair_wizard.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/navigator.h"
#include "shell/ui/update_banner/update_banner.h"

#include <QApplication>
#include <QVBoxLayout>

namespace velan {

namespace {

// The families the sheets name for sans and mono text: the variable faces, and
// the static ones the Linux sheets fall back to, so an emoji font follows both.
const QStringList& deskTextFamilies()
{
    static const QStringList families{QStringLiteral("Inter Variable"), QStringLiteral("JetBrains Mono Variable"),
                                      QStringLiteral("Inter"), QStringLiteral("JetBrains Mono")};
    return families;
}

std::optional<verrin::Color> inkSwitchThumb(const verrin::Tokens& t)
{
    return t.color(token::paper);
}

std::optional<verrin::Color> inkSelectedSegmentText(const verrin::Tokens& t)
{
    return t.color(token::onAccent);
}

std::optional<QList<verrin::BoxShadow>> inkSegmentThumbShadows(const verrin::Tokens&)
{
    return QList<verrin::BoxShadow>{};
}

QVBoxLayout* deskFill(QWidget* widget, QWidget* child = nullptr)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    return layout;
}

}  // namespace

std::shared_ptr<const verrin::VerrinTypography> velanTypography(const QString& emojiSetId)
{
    auto typography = std::make_shared<verrin::VerrinTypography>();
    typography->features = {{QStringLiteral("cv11"), 1}, {QStringLiteral("ss01"), 1}};
    const EmojiSet& set = emojiSet(emojiSetId);
    // The shipped fonts are megabytes; a set drawn by the system's own fonts needs none of them.
    if (set.family) {
        loadEmojiFont(set);
        for (const QString& family : deskTextFamilies()) typography->fallbacks.insert(family, {*set.family});
    }
    return typography;
}

verrin::Attributes deskAttributes(const AppState& state)
{
    verrin::Attributes attributes{{QStringLiteral("platform"), QStringLiteral("desktop")}};
    const QString theme = state.theme();
    if (theme != QLatin1String("system")) attributes.insert(QStringLiteral("theme"), theme);
    return attributes;
}

// InkOverrides

InkOverrides::InkOverrides(QWidget* child, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ink-overrides"));
    m_overrides = new verrin::VerrinOverrides(this, hooks());
    deskFill(this, child);
}

const verrin::VerrinOverrides::Hooks& InkOverrides::hooks()
{
    static const verrin::VerrinOverrides::Hooks fixed{&inkSwitchThumb, &inkSelectedSegmentText,
                                                      &inkSegmentThumbShadows};
    return fixed;
}

// DeskHome

DeskHomeChoice DeskHome::choose(const std::optional<QString>& pairedId, const std::optional<QString>& attemptState,
                                bool forThisRunOnly)
{
    DeskHomeChoice choice;
    const bool done = attemptState == PairingAttempt::stateDone;
    choice.clearDone = done && !forThisRunOnly;
    const bool underWay = attemptState && (!done || forThisRunOnly);
    if (!pairedId || underWay) return choice;
    choice.screen = DeskHomeChoice::Screen::shell;
    choice.phone = *pairedId;
    return choice;
}

DeskHomeChoice DeskHome::choose(const PhoneLink& link)
{
    std::optional<QString> paired;
    if (link.paired()) paired = link.paired()->id;
    std::optional<QString> state;
    if (const auto attempt = link.attempt()) state = attempt->state;
    return choose(paired, state, link.notKept().has_value());
}

DeskHome::DeskHome(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desk-home"));
    deskFill(this);
    m_link = &DeskScope::of(this).link();
    connect(m_link, &PhoneLink::changed, this, &DeskHome::follow);
    follow();
}

void DeskHome::follow()
{
    if (!m_link) return;
    DeskHomeChoice choice = choose(*m_link);
    if (choice.clearDone) {
        // The frame that shows the shell comes first; the finished attempt goes after it.
        std::weak_ptr<const PairingAttempt> finished = m_link->attempt();
        QPointer<PhoneLink> link = m_link;
        afterFrame(this, [link, finished]() {
            const auto attempt = finished.lock();
            if (link && attempt && link->attempt() == attempt) link->pairingShown();
        });
        choice.clearDone = false;
    }
    if (m_shown && *m_shown == choice && m_content) return;
    // The new screen takes the focus the old one had (or that no one had): the wizard gives it to its
    // first action itself, the shell to its first control.
    QWidget* focused = QApplication::focusWidget();
    const bool takeFocus = !focused || (m_content && m_content->isAncestorOf(focused));
    // The old screen leaves first, so a new shell finds the settings list without the old one's sections.
    delete m_content;
    QWidget* next = nullptr;
    if (choice.screen == DeskHomeChoice::Screen::wizard)
        next = new PairWizard(this);
    else
        next = new DeskShell(this);
    m_content = next;
    m_shown = choice;
    layout()->addWidget(next);
    next->show();
    if (takeFocus && choice.screen != DeskHomeChoice::Screen::wizard) verrin::focusFirstControl(next);
}

// DesktopApp

DesktopApp::DesktopApp(Parts parts, QWidget* parent) : QWidget(parent), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("desktopApp"));
    AppState& state = *m_parts.state;

    // Built from the inside out; the home page comes last, once every scope is above it.
    m_navigator = new Navigator();
    m_navigator->setObjectName(QStringLiteral("root-navigator"));
    m_watch = std::make_unique<UpdateWatch>();
    m_navigator->addObserver(m_watch.get());
    m_toasts = new verrin::VerrinToastProvider(m_navigator);
    m_ink = new InkOverrides(m_toasts);
    auto* themed = new QWidget();
    themed->setObjectName(QStringLiteral("theme-root"));
    deskFill(themed, m_ink);
    m_theme = new verrin::VerrinTheme(themed, m_parts.sheets->of(state), deskAttributes(state),
                                      velanTypography(state.emoji()));
    auto* appScope = new AppScope(m_parts.state, themed);
    auto* deskScope = new DeskScope(m_parts.link, m_parts.calls, m_parts.store, m_parts.updates, m_parts.peers,
                                    appScope, this);
    deskFill(this, deskScope);

    connect(m_parts.state, &AppState::changed, this, &DesktopApp::rebuildTheme);

    RouteOptions home;
    home.name = QStringLiteral("/");
    m_navigator->push(new Route([](QWidget* host) { return new DeskHome(host); }, home));
}

DesktopApp::~DesktopApp()
{
    if (m_navigator) m_navigator->removeObserver(m_watch.get());
    // The screens go while the scopes above them still stand.
    delete m_navigator;
}

DeskHome* DesktopApp::home() const
{
    const QList<Route*> routes = m_navigator->routes();
    return routes.isEmpty() ? nullptr : qobject_cast<DeskHome*>(routes.first()->page());
}

void DesktopApp::rebuildTheme()
{
    const AppState& state = *m_parts.state;
    m_theme->setSheet(m_parts.sheets->of(state));
    m_theme->setAttributes(deskAttributes(state));
    m_theme->setTypography(velanTypography(state.emoji()));
}

}  // namespace velan
