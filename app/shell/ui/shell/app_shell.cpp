/*
 * Lays out a side column and a pane, each with its own navigator, and keeps that layout in step
 * with an AppShellState that the shell creates and deletes. The state's changed signal leads to
 * rebuild, which refreshes the pill and lays everything out; resizes and theme changes go straight
 * to relayout. relayout settles the wide flag, places each part and ends by publishing the flags
 * and the open thread in a ScopeValue, which the static lookups read from widgets further down.
 * Nothing is laid out before the constructor sets m_built or after the destructor clears it.
 */
#include "shell/ui/shell/app_shell.h"

#include "core/app_state.h"
#include "core/me/me.h"
#include "core/sms.h"
#include "settings/kit/settings_sections.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/logo.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "shell/ui/shell/shell_screens.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QGraphicsOpacityEffect>
#include <QMetaMethod>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// The shell's scope on the shell widget: the wide flag, the vertical-pill flag and the open thread.
const char* const kShellScope = "app-shell";

QColor shellColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

// The shell's own empty pane: the mark and two lines in the middle.
class ShellEmptyPane : public QWidget {
public:
    // The column made here is provisional: restyle empties and refills it, because the logo's size
    // and the gaps come from the tokens.
    explicit ShellEmptyPane(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("shell-empty"));
        setAutoFillBackground(true);
        m_column = new QVBoxLayout(this);
        m_column->addStretch(1);
        m_title = new ClampedText(QStringLiteral("Choose a conversation"), 2, this);
        m_title->setAlignment(Qt::AlignHCenter);
        m_hint = new ClampedText(QStringLiteral("Or start a new chat from the bar under the list."), 4, this);
        m_hint->setAlignment(Qt::AlignHCenter);
        onLook(this, [this](const verrin::Tokens& t) { restyle(t); });
    }

    ClampedText* title() const { return m_title; }
    ClampedText* hint() const { return m_hint; }

private:
    void restyle(const verrin::Tokens& t)
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, shellColor(t, verrin::token::bg));
        setPalette(palette);
        // The logo waits for the first tokens because its size is a rem length resolved through
        // them; the null check keeps a single logo across later restyles.
        if (!m_logo) m_logo = new VelanLogo(t.lenOf(QStringLiteral("3.5rem")), this);
        while (m_column->count() > 0) delete m_column->takeAt(0);
        // The layout is empty by now. Deleting its items left the widgets alone, since a layout
        // item does not own its widget, so the same logo and labels go back in below with gaps
        // from the new tokens.
        const int side = px(t.space(6));
        m_column->setContentsMargins(side, 0, side, 0);
        m_column->setSpacing(0);
        m_column->addStretch(1);
        m_column->addWidget(m_logo, 0, Qt::AlignHCenter);
        m_column->addSpacing(px(t.space(4)));
        m_column->addWidget(m_title);
        m_column->addSpacing(px(t.space(1)));
        m_column->addWidget(m_hint);
        m_column->addStretch(1);
        PageTextOptions heading;
        heading.color = t.color(token::ink2);
        heading.weight = QStringLiteral("semibold");
        m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("lg")), heading));
        PageTextOptions quiet;
        quiet.color = t.color(token::ink3);
        m_hint->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), quiet));
    }

    QVBoxLayout* m_column;
    VelanLogo* m_logo = nullptr;
    ClampedText* m_title;
    ClampedText* m_hint;
};

// The pane navigator's first page: nothing in the narrow layout (the list shows
// through), the empty pane in the wide one.
class ShellPaneBase : public QWidget {
public:
    // Only the builder is stored here; content is made by setWide, which the owner must call once
    // the layout is known.
    ShellPaneBase(std::function<QWidget*(QWidget*)> empty, QWidget* parent) : QWidget(parent), m_empty(std::move(empty))
    {
        setObjectName(QStringLiteral("pane-base"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }

    void setWide(bool wide)
    {
        // m_shown lets the very first call through even when `wide` equals the initial false.
        // After that a repeated value returns early and keeps the content that already stands.
        if (m_shown && m_wide == wide) return;
        m_shown = true;
        m_wide = wide;
        // The content is null on the first call and after a narrow spell, and deleting null does
        // nothing. Deleting a child widget also takes it out of the layout.
        delete m_content;
        m_content = nullptr;
        if (!wide) return;
        // A builder from the options replaces the default entirely: if it returns null the base
        // stays blank and does not fall back to ShellEmptyPane.
        m_content = m_empty ? m_empty(this) : new ShellEmptyPane(this);
        if (m_content) {
            layout()->addWidget(m_content);
            m_content->show();
        }
    }

private:
    std::function<QWidget*(QWidget*)> m_empty;
    // Guarded, so content that was destroyed elsewhere reads as null and is not deleted twice.
    QPointer<QWidget> m_content;
    bool m_wide = false;
    bool m_shown = false;
};

}  // namespace

// AppShell

AppShell::AppShell(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_status(m_options.status), m_state(new AppShellState(this))
{
    setObjectName(QStringLiteral("app-shell"));
    m_sideColumn = new QWidget(this);
    m_sideColumn->setObjectName(QStringLiteral("shell-side"));
    m_rule = new QWidget(this);
    m_rule->setObjectName(QStringLiteral("shell-rule"));
    m_rule->setAutoFillBackground(true);
    m_paneArea = new QWidget(this);
    m_paneArea->setObjectName(QStringLiteral("shell-pane"));

    auto* side = new Navigator(m_sideColumn);
    side->setObjectName(QStringLiteral("side-navigator"));
    auto* pane = new Navigator(m_paneArea);
    pane->setObjectName(QStringLiteral("pane-navigator"));
    m_state->m_side = side;
    m_state->m_pane = pane;
    // Set before the base route is pushed, because that route's builder reads the flag. relayout
    // later switches the base only when the flag differs from this value.
    m_state->m_wide = width() >= kWideFrom;

    // The watches and observers attach before the first pushes below, so they are in place when
    // the base pages arrive.
    m_sideWatch = std::make_unique<ShellRouteWatch>(m_state, side);
    m_paneWatch = std::make_unique<ShellRouteWatch>(m_state, pane);
    side->addObserver(m_sideWatch.get());
    pane->addObserver(m_paneWatch.get());
    // These observers are not owned. The destructor detaches them from the pane, so they must stay
    // alive until the shell is gone.
    for (RouteObserver* observer : std::as_const(m_options.observers)) pane->addObserver(observer);
    connect(side, &Navigator::changed, m_state, &AppShellState::navigated);
    connect(pane, &Navigator::changed, m_state, &AppShellState::navigated);

    m_pillHolder = new QWidget(m_sideColumn);
    m_pillHolder->setObjectName(QStringLiteral("pill-scale"));
    m_pillHolder->setAttribute(Qt::WA_TranslucentBackground);
    auto* holder = new QVBoxLayout(m_pillHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    // The pill, the banner and the back guard hold their callbacks on their own terms, so each
    // captures a guarded pointer and does nothing once the state has been deleted.
    QPointer<AppShellState> self = m_state;
    // The pill starts without items; the refreshPill call at the end of the constructor fills them
    // in, as m_pillItemsMade is still false then.
    m_pill = new NavPill({}, false, m_state->currentItem(), [self](const QString& key) {
        if (self) self->go(key);
    });
    holder->addWidget(m_pill);
    m_pillFade.setOnFrame([this]() { applyPillFade(); });

    const ShellScreens& screens = ShellScreens::current();
    if (screens.callBanner) {
        m_callBanner = screens.callBanner(m_sideColumn, [self]() {
            if (self) self->go(QStringLiteral("voice"));
        });
        // Reparented in case the builder ignored the parent it was given: relayout positions the
        // banner in the side column's coordinates, and the column's deletion must take the banner
        // with it.
        if (m_callBanner) m_callBanner->setParent(m_sideColumn);
    }

    // The conversation list stands at once; the pane's base lets the list show through until needed.
    RouteOptions first;
    first.name = QStringLiteral("conversations");
    side->push(new Route(
        [](QWidget* host) {
            const auto& build = ShellScreens::current().conversations;
            return build ? build(host, false, false) : new QWidget(host);
        },
        first));
    RouteOptions base;
    base.opaque = false;
    base.name = QStringLiteral("pane-base");
    pane->push(new Route(
        [this](QWidget* host) {
            auto* page = new ShellPaneBase(m_options.empty, host);
            // m_paneBase is null until the navigator runs this builder, so relayout checks it. The
            // page takes the flag as it stands at that moment.
            m_paneBase = page;
            page->setWide(m_state->m_wide);
            return page;
        },
        base));

    if (screens.ringCard) {
        m_ringCard = screens.ringCard(this);
        if (m_ringCard) m_ringCard->setParent(this);
    }

    // The first callback is true when neither navigator has a page to close, going by the flags
    // that navigated() caches. The second steps back inside the shell when told that nothing was
    // popped.
    new BackGuard(
        this, [self]() { return !self || (!self->m_paneCanPop && !self->m_sideCanPop); },
        [self](bool didPop) {
            if (!didPop && self) self->back();
        });

    // The state can change both the current item and the geometry, so it goes through rebuild. The
    // badge sources below need only refreshPill, which ends in a relayout of its own.
    connect(m_state, &AppShellState::changed, this, &AppShell::rebuild);
    connect(&m_state->m_archiveBadge, &ObservableCount::changed, this, &AppShell::refreshPill);
    connect(&Me::instance(), &Me::changed, this, &AppShell::refreshPill);
    // The controller is known only as a QObject, so its signals are looked up by name at run time.
    // A missing signal gives index -1 and that connection is skipped.
    if (QObject* voice = screens.voiceController) {
        const int signal = voice->metaObject()->indexOfSignal("changed()");
        const int slot = metaObject()->indexOfSlot("refreshPill()");
        if (signal >= 0 && slot >= 0) connect(voice, voice->metaObject()->method(signal), this, metaObject()->method(slot));
        const int notice = voice->metaObject()->indexOfSignal("notice(QString)");
        // Both lookups compare normalized signatures, so a slot declared with `const QString&` is
        // found as `showNotice(QString)`; writing the reference here would find nothing.
        const int show = metaObject()->indexOfSlot("showNotice(QString)");
        if (notice >= 0 && show >= 0) connect(voice, voice->metaObject()->method(notice), this, metaObject()->method(show));
    }
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    // Set only when every part exists. A restyle before this point caches its values, but its
    // relayout returns early, so the calls below do the first real layout.
    m_built = true;
    refreshPill();
    relayout();
}

AppShell::~AppShell()
{
    // The columns go while the state still answers the screens in them; nothing is laid out meanwhile.
    m_built = false;
    // With no pill, refreshPill returns at once, so a badge that changes during teardown touches
    // nothing.
    m_pill = nullptr;
    // The observers come off before the navigators are deleted, so routes that go down with them
    // are not reported to the state as pages the user closed.
    if (m_state->m_side) m_state->m_side->removeObserver(m_sideWatch.get());
    if (m_state->m_pane) {
        m_state->m_pane->removeObserver(m_paneWatch.get());
        for (RouteObserver* observer : std::as_const(m_options.observers)) m_state->m_pane->removeObserver(observer);
    }
    // Screens can still change the state while they are destroyed; without this, changed would
    // call back into a shell that is half gone.
    disconnect(m_state, nullptr, this, nullptr);
    delete m_ringCard;
    delete m_sideColumn;
    delete m_paneArea;
    // The state was created without a QObject parent, so this delete is what frees it.
    delete m_state;
}

void AppShell::setStatus(QWidget* status)
{
    if (status == m_status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

AppShellState* AppShell::maybeOf(const QWidget* context)
{
    // The walk starts at the context itself, so the shell finds its own state, and with nested
    // shells the innermost wins. A null context gives null.
    for (const QWidget* w = context; w; w = widgetAbove(w)) {
        if (auto* shell = qobject_cast<const AppShell*>(w)) return shell->m_state;
    }
    return nullptr;
}

namespace {

QVariantList shellScope(QWidget* context)
{
    // The fallback has the same three places that placeScope writes: wide, vertical pill, thread.
    // The invalid QVariant in the third means no thread.
    return ScopeValue::read(context, kShellScope, QVariantList{false, false, QVariant()}).toList();
}

}  // namespace

bool AppShell::wideOf(QWidget* context)
{
    const QVariantList scope = shellScope(context);
    return !scope.isEmpty() && scope[0].toBool();
}

bool AppShell::railOf(QWidget* context)
{
    shellScope(context);
    return false;
}

QWidget* AppShell::statusOf(const QWidget* context)
{
    AppShellState* state = maybeOf(context);
    // The status line is not part of the scope but is read from the shell directly, so a caller
    // learns of a new one through statusChanged.
    return state && state->shell() ? state->shell()->status() : nullptr;
}

std::optional<qint64> AppShell::threadOf(QWidget* context)
{
    const QVariantList scope = shellScope(context);
    // Validity decides, not the number: a thread id of 0 is a valid QVariant and is returned as 0.
    if (scope.size() < 3 || !scope[2].isValid()) return std::nullopt;
    return scope[2].toLongLong();
}

double AppShell::pillRoom(QWidget* context)
{
    const QVariantList scope = shellScope(context);
    const auto tokens = verrin::VerrinTheme::of(context);
    // placeScope writes false in this place, so inside a shell the answer is the clearance of the
    // horizontal pill.
    const bool vertical = scope.size() > 1 && scope[1].toBool();
    return vertical ? NavPill::railHeight(*tokens) : NavPill::clearance(*tokens);
}

double AppShell::sideWidth(double width)
{
    // At 640 wide, 0.4 gives 256, which is raised to 320; 900 gives 360 unchanged; 1000 gives 400,
    // which is cut to 380.
    return std::clamp(0.4 * width, 320.0, 380.0);
}

void AppShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AppShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_bg);
}

void AppShell::restyle(const verrin::Tokens& t)
{
    m_bg = shellColor(t, verrin::token::bg);
    QPalette palette = m_rule->palette();
    palette.setColor(QPalette::Window, shellColor(t, token::rule));
    m_rule->setPalette(palette);
    // These lengths are cached because relayout also runs on resizes and state changes, when no
    // tokens are passed in.
    m_space2 = t.space(2);
    m_space3 = t.space(3);
    m_safeBottom = t.lenOf(QStringLiteral("env(safe-area-inset-bottom, 0px)"));
    m_clearance = NavPill::clearance(t);
    m_inset = NavPill::inset(t);
    m_fadeTiming = verrin::MotionTiming{std::chrono::milliseconds(kPillFadeMs), verrin::Curve()};
    m_reducedMotion = t.disableAnimations();
    // relayout reads the values cached above, so it has to follow them. The explicit update
    // repaints the background even if no geometry changed.
    relayout();
    update();
}

void AppShell::rebuild()
{
    refreshPill();
    relayout();
}

void AppShell::showNotice(const QString& text)
{
    m_state->toast(text, true);
}

void AppShell::refreshPill()
{
    if (!m_pill) return;
    QPointer<AppShellState> self = m_state;
    const int archived = m_state->m_archiveBadge.value();
    const int unseen = Me::instance().unseen();
    // The state's changed signal arrives for many reasons, so the items are remade only on the
    // first call or when a count differs. Otherwise just the current item is set below.
    if (!m_pillItemsMade || archived != m_pillArchived || unseen != m_pillUnseen) {
        m_pillItemsMade = true;
        m_pillArchived = archived;
        m_pillUnseen = unseen;
        NavItem archive{QStringLiteral("archive"), &icons::archive, QStringLiteral("Archive"), archived,
                        [self](QWidget*) { return self ? self->archiveMenu() : QList<verrin::VerrinMenuEntry>(); }};
        NavItem settings{QStringLiteral("settings"), &icons::settings, QStringLiteral("Settings"), unseen,
                         [self](QWidget* context) {
                             return self ? self->settingsMenu(context) : QList<verrin::VerrinMenuEntry>();
                         }};
        m_pill->setItems({NavItem{QStringLiteral("new"), &icons::messageSquarePlus, QStringLiteral("New chat"), 0, {}},
                          NavItem{QStringLiteral("messages"), &icons::messageSquare, QStringLiteral("Messages"), 0, {}},
                          NavItem{QStringLiteral("contacts"), &icons::contactRound, QStringLiteral("Contacts"), 0, {}},
                          archive, settings});
    }
    m_pill->setCurrent(m_state->currentItem());
    // A call that starts or ends, or a ring, changes the banner's and the card's height.
    relayout();
}

void AppShell::placeScope()
{
    // Readers take these by index, so the order must match the fallback in shellScope. The thread
    // is published only while a pane page is open.
    QVariantList value{m_state->m_wide, false,
                       m_state->m_paneRoute && m_state->m_paneThread ? QVariant(*m_state->m_paneThread) : QVariant()};
    // One ScopeValue is created at the first layout and updated in place afterwards, so readers
    // keep following the same object.
    if (ScopeValue* scope = ScopeValue::at(this, kShellScope)) {
        scope->setValue(value);
    } else {
        new ScopeValue(this, kShellScope, value);
    }
}

void AppShell::fadePill(bool hidden)
{
    if (hidden == m_pillFaded) return;
    m_pillFaded = hidden;
    // A fading pill stops taking presses at once, not when the fade ends, so a late tap cannot
    // navigate from under the settings list.
    m_pillHolder->setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
    if (m_reducedMotion || !m_built) {
        m_pillFade.jumpTo(hidden ? 0 : 1);
    } else {
        m_pillFade.animateTo(hidden ? 0 : 1, m_fadeTiming);
    }
    // Applied here as well as on frames, so a jump takes effect without waiting for a frame
    // callback.
    applyPillFade();
}

void AppShell::applyPillFade()
{
    const double opacity = m_pillFade.value();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_pillHolder->graphicsEffect());
    // At full opacity the effect is removed, since a graphics effect makes Qt draw the widget
    // through an offscreen pixmap. setGraphicsEffect(nullptr) deletes the old effect.
    if (opacity >= 1) {
        if (effect) m_pillHolder->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_pillHolder);
        m_pillHolder->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, opacity));
}

void AppShell::relayout()
{
    if (!m_built) return;
    AppShellState& s = *m_state;
    const int w = width();
    const int h = height();
    const bool wide = w >= kWideFrom;
    // This block runs only when the width crosses 640, so an ordinary resize does not rebuild the
    // empty pane.
    if (wide != s.m_wide) {
        s.m_wide = wide;
        // The static cast holds because m_paneBase is assigned in one place, from a ShellPaneBase.
        if (auto* base = static_cast<ShellPaneBase*>(m_paneBase.data())) base->setWide(wide);
        if (s.m_pane) {
            // Pages already open were built with the old flag, so their PaneRoot is updated here.
            // The first route is left out, as setWide has just handled it.
            for (Route* route : s.m_pane->shownRoutes()) {
                if (auto* page = qobject_cast<QWidget*>(route->page()); page && !route->isFirst())
                    PaneRoot::place(page, wide);
            }
        }
    }
    const int sideW = wide ? px(sideWidth(w)) : w;

    // The side column, hidden once a narrow pane page fully covers it.
    m_sideHidden = !wide && s.m_paneRoute && s.m_paneRoute->status() == RouteStatus::completed;
    m_sideColumn->setGeometry(0, 0, sideW, h);
    // During the slide the route's status is not yet completed, so the list stays visible beside
    // the moving page. show() turns each status change into changed, which brings control back
    // here to hide it.
    m_sideColumn->setVisible(!m_sideHidden);
    HeaderColumn::place(m_sideColumn, 0, wide ? double(sideW) : HeaderColumn::unbounded);
    HeaderCover::place(m_sideColumn, !wide && s.m_paneRoute);
    if (s.m_side) s.m_side->setGeometry(0, 0, sideW, h);

    // The pill at the bottom, at its scale about its bottom centre.
    const double scale = s.pillScale();
    // The scale is set before the size hint is read, so the height belongs to the scaled pill.
    m_pill->setScale(scale);
    const int pillH = m_pill->sizeHint().height();
    // A 380 wide column at a scale of 0.9 gives a 342 wide pill, with 19 left free on either side.
    const int pillW = px(sideW * scale);
    m_pillHolder->setGeometry((sideW - pillW) / 2, h - px(m_safeBottom) - pillH, pillW, pillH);
    m_pillHolder->raise();
    fadePill(!wide && s.m_settingsRoute);

    if (m_callBanner) {
        // An empty m_showing also differs from "voice", so the banner shows over the plain list.
        // In the narrow layout a settings list or a pane page hides it.
        const bool shown = s.m_showing != QLatin1String("voice") && (wide || (!s.m_settingsRoute && !s.m_paneRoute));
        // With a clearance of 94, an inset of 16, a gap of 8, no safe area and a scale of 1, the
        // banner's bottom edge stands 86 above the shell's bottom. Only the pill's share shrinks
        // with the scale.
        const double lift = m_safeBottom + (m_clearance - m_inset) * scale + m_space2;
        // A widget without a layout has a size hint of -1, so 0 is the floor.
        const int bannerH = std::max({0, m_callBanner->sizeHint().height(), m_callBanner->minimumHeight()});
        const int side = px(m_space3);
        m_callBanner->setGeometry(side, h - px(lift) - bannerH, std::max(0, sideW - 2 * side), bannerH);
        m_callBanner->setVisible(shown);
        m_callBanner->raise();
    }

    m_rule->setVisible(wide);
    if (wide) m_rule->setGeometry(sideW, 0, 1, h);

    if (wide) {
        // The rule takes one pixel: at 1000 wide the column is 380, the rule stands at x 380, and
        // the pane gets 619 from x 381.
        m_paneArea->setGeometry(sideW + 1, 0, std::max(0, w - sideW - 1), h);
    } else {
        m_paneArea->setGeometry(0, 0, w, h);
    }
    // With nothing open over the narrow list, presses go through to it.
    m_paneArea->setAttribute(Qt::WA_TransparentForMouseEvents, !wide && !s.m_paneRoute);
    if (s.m_pane) s.m_pane->setGeometry(m_paneArea->rect());
    // Raised over the side column, so a narrow page also covers the pill and the banner inside it.
    // The ring card is raised after this and stays on top of both.
    m_paneArea->raise();

    if (m_ringCard) {
        m_ringCard->setGeometry(0, 0, w, m_ringCard->sizeHint().height());
        m_ringCard->raise();
    }
    // Published last, so a screen that reacts to the new flags finds the parts already in place.
    placeScope();
}

}  // namespace velan
