/*
 * Supplies widgets with design tokens and tells them when these change. Each scope sits on a host
 * widget and is found by walking up from the asking widget, through an overlay panel's opener
 * where there is one. `VerrinTheme` builds root tokens from its sheet and the host's and desktop's
 * state, `VerrinScope` derives a child set from the scope above, and `VerrinRootScope` passes on
 * the topmost set. Asking through `maybeOf()` records the widget, so `publish()` can later send it
 * an event before signalling the scopes that follow. The shared maps have no locking and belong to
 * the GUI thread.
 */
#include "tokens/view/theme.h"

#include "tokens/view/line_heights.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <cmath>
#include <stdexcept>

namespace verrin {
namespace {

// Maps hosts to their scopes without owning them; each scope adds itself on construction and takes
// itself out on destruction.
QHash<const QWidget*, TokenScope*>& scopes()
{
    static QHash<const QWidget*, TokenScope*> map;
    return map;
}

QHash<const QWidget*, VerrinOverrides*>& overrides()
{
    static QHash<const QWidget*, VerrinOverrides*> map;
    return map;
}

// The opener is held weakly: once it is destroyed it reads as null and the walk goes on through
// the panel's parent.
QHash<const QWidget*, QPointer<QWidget>>& openers()
{
    static QHash<const QWidget*, QPointer<QWidget>> map;
    return map;
}

// One step up: the opener of an overlay panel, else the parent.
const QWidget* nextUp(const QWidget* widget)
{
    auto it = openers().constFind(widget);
    if (it != openers().constEnd() && *it) return it->data();
    return widget->parentWidget();
}

// Openers could form a loop by mistake; a walk never takes more steps than this.
constexpr int kMaxDepth = 4096;

// Starts at the widget itself, so a host finds its own entry. A null widget, or a walk that
// reaches the step limit, gives null.
template <typename T>
T* nearestIn(const QHash<const QWidget*, T*>& map, const QWidget* widget)
{
    int steps = 0;
    for (const QWidget* w = widget; w && steps < kMaxDepth; w = nextUp(w), ++steps) {
        if (T* found = map.value(w)) return found;
    }
    return nullptr;
}

void tellDependants(QHash<QWidget*, QPointer<QWidget>>& dependants, const std::function<bool(QWidget*)>& stillOurs)
{
    // Handlers may ask for tokens and so insert into the live map; walking a copy keeps the
    // iteration valid.
    const auto snapshot = dependants;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        QWidget* widget = it.value();
        // The raw key is only for lookup, the weak value tells whether the widget still lives.
        // Widgets that now sit under a nearer scope are dropped as well; they register there when
        // they ask.
        if (!widget || !stillOurs(widget)) {
            dependants.remove(it.key());
            continue;
        }
        QEvent event(tokensChangedEvent());
        // Sent rather than posted, so the widget has handled the change before the next one is
        // told.
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
    }
}

QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeAnimations = QStringLiteral("enable-animations");
const QString kKdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeAnimationFactor = QStringLiteral("AnimationDurationFactor");

}  // namespace

// Receives the portal's change notices, which QtDBus delivers to slots only.
class PortalListener : public QObject {
    Q_OBJECT
public:
    // The media object is also the parent, so the plain pointer stays valid for the listener's
    // lifetime.
    explicit PortalListener(DesktopMedia* media) : QObject(media), m_media(media) {}

public Q_SLOTS:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
    {
        m_media->apply(nameSpace, key, value.variant());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The palette is only a fallback: it counts while the portal has stated no preference.
        if (event->type() == QEvent::ApplicationPaletteChange && !m_media->m_portalBrightness) m_media->readPalette();
        return QObject::eventFilter(watched, event);
    }

private:
    DesktopMedia* m_media;
};

void MediaSource::setBrightness(Brightness value)
{
    // Only a real change is signalled, since each `changed()` makes the connected themes compare
    // their inputs again.
    if (m_brightness == value) return;
    m_brightness = value;
    Q_EMIT changed();
}

void MediaSource::setDisableAnimations(bool value)
{
    if (m_disableAnimations == value) return;
    m_disableAnimations = value;
    Q_EMIT changed();
}

void MediaSource::setSafeArea(const QMarginsF& value)
{
    if (m_safeArea == value) return;
    m_safeArea = value;
    Q_EMIT changed();
}

DesktopMedia& DesktopMedia::instance()
{
    static DesktopMedia* media = new DesktopMedia();  // lives for the process
    return *media;
}

// The palette gives a brightness at once, because portal answers arrive later. Without a session
// bus it remains the only source.
DesktopMedia::DesktopMedia()
{
    auto* listener = new PortalListener(this);
    readPalette();
    if (qApp) qApp->installEventFilter(listener);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the first reads, so a change made between the two is not missed.
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(kAppearance, kColorScheme);
    read(kGnomeInterface, kGnomeAnimations);
    read(kKdeGlobals, kKdeAnimationFactor);
}

void DesktopMedia::readPalette()
{
    const QPalette palette = QGuiApplication::palette();
    // Dark means the window is darker than its text, such as lightness 0.15 against 0.9; equal
    // values count as light.
    const bool dark = palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
    setBrightness(dark ? Brightness::dark : Brightness::light);
}

void DesktopMedia::read(const QString& nameSpace, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << nameSpace << key;
    // Asynchronous with a limit of 3000 ms, so a slow or absent portal does not hold up the start.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key]() {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // An error, a timeout or an empty reply leaves the current values as they are.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        apply(nameSpace, key, reply.arguments().constFirst());
    });
}

// Takes both the first replies and later change notices; keys it does not know fall through
// without effect.
void DesktopMedia::apply(const QString& nameSpace, const QString& key, const QVariant& value)
{
    if (nameSpace == kAppearance && key == kColorScheme) {
        const auto brightness = brightnessFromPortal(value);
        // Set before the brightness, as it decides whether palette changes still count. When the
        // portal goes back to no preference, the palette takes over again.
        m_portalBrightness = brightness.has_value();
        if (brightness) {
            setBrightness(*brightness);
        } else {
            readPalette();
        }
        return;
    }
    // Two desktop settings feed the same flag, so the one that arrives last decides. An unusable
    // value leaves it alone.
    if (const auto off = animationsOffFromPortal(nameSpace, key, value)) setDisableAnimations(*off);
}

std::optional<Brightness> DesktopMedia::brightnessFromPortal(const QVariant& colorScheme)
{
    const QVariant value = unwrapped(colorScheme);
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return Brightness::dark;
    if (scheme == 2) return Brightness::light;
    return std::nullopt;  // no preference
}

std::optional<bool> DesktopMedia::animationsOffFromPortal(const QString& nameSpace, const QString& key,
                                                          const QVariant& raw)
{
    const QVariant value = unwrapped(raw);
    // The exact type is required because `toBool()` would also convert strings and numbers. The
    // setting says enabled, the result says off, hence the negation.
    if (nameSpace == kGnomeInterface && key == kGnomeAnimations && value.metaType() == QMetaType::fromType<bool>()) {
        return !value.toBool();
    }
    if (nameSpace == kKdeGlobals && key == kKdeAnimationFactor) {
        bool ok = false;
        const double factor = value.toDouble(&ok);
        // Only a factor of exactly 0 turns animations off; 0.5 merely shortens them and gives
        // false.
        if (ok) return factor == 0;
    }
    return std::nullopt;
}

// The number is assigned at run time, so receivers compare against this function instead of using
// a case label.
QEvent::Type tokensChangedEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The host owns the scope as its QObject child. No tokens are made here; the derived constructors
// build them once their own members are set.
TokenScope::TokenScope(QWidget* host) : QObject(host), m_host(host)
{
    Q_ASSERT(host);
    Q_ASSERT_X(!scopes().contains(host), "TokenScope", "one token scope per widget");
    scopes().insert(host, this);
    host->installEventFilter(this);
}

TokenScope::~TokenScope()
{
    // Checked first, so another scope registered for the same host keeps its entry.
    if (scopes().value(m_host) == this) scopes().remove(m_host);
}

std::shared_ptr<const Tokens> TokenScope::tokens()
{
    // Catches up with moves higher in the tree that sent this host no event. This can publish, so
    // a plain read may notify dependants.
    refresh();
    return m_tokens;
}

TokenScope* TokenScope::nearest(const QWidget* widget)
{
    return nearestIn(scopes(), widget);
}

TokenScope* TokenScope::at(const QWidget* widget)
{
    return scopes().value(widget);
}

// Destroyed widgets stay in the map until the next notification, so only living ones are counted.
int TokenScope::dependantCount() const
{
    int count = 0;
    for (const auto& widget : m_dependants) count += widget ? 1 : 0;
    return count;
}

void TokenScope::addDependant(QWidget* widget)
{
    // Asking repeatedly keeps one entry, and inserting again renews the weak pointer if a new
    // widget has taken an old address.
    if (widget) m_dependants.insert(widget, widget);
}

TokenScope* TokenScope::enclosing() const
{
    // Starts one step above the host, otherwise the scope would find itself.
    const QWidget* above = nextUp(m_host);
    return above ? nearest(above) : nullptr;
}

void TokenScope::follow(TokenScope* scope)
{
    if (scope == m_following) return;
    // A scope follows one other at a time; after a move, the former one's changes must no longer
    // reach it.
    disconnect(m_followConnection);
    m_following = scope;
    if (scope) m_followConnection = connect(scope, &TokenScope::tokensChanged, this, [this]() { refresh(); });
}

// Compares pointers, so a newly built set counts as a change even with equal content. The tokens
// are stored before anyone is told, so a handler that asks at once gets the new set.
void TokenScope::publish(std::shared_ptr<const Tokens> tokens)
{
    if (tokens == m_tokens) return;
    m_tokens = std::move(tokens);
    notifyDependants();
    Q_EMIT tokensChanged();
}

void TokenScope::notifyDependants()
{
    tellDependants(m_dependants, [this](QWidget* widget) { return nearest(widget) == this; });
}

bool TokenScope::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host) hostEvent(event);
    // The event is only observed; the host still receives it.
    return QObject::eventFilter(watched, event);
}

VerrinTheme::VerrinTheme(QWidget* host, std::shared_ptr<const TokenSheet> sheet, Attributes attributes,
                         std::shared_ptr<const VerrinTypography> typography, MediaSource* media)
    : TokenScope(host),
      m_sheet(std::move(sheet)),
      m_attributes(std::move(attributes)),
      m_typography(std::move(typography)),
      m_media(media ? media : &DesktopMedia::instance()),
      m_faces(measureFace)
{
    connect(m_media, &MediaSource::changed, this, &VerrinTheme::rebuild);
    rebuild();
}

// The setters do not compare values themselves: `rebuild()` checks all inputs together and
// publishes nothing when they are equal.
void VerrinTheme::setSheet(std::shared_ptr<const TokenSheet> sheet)
{
    m_sheet = std::move(sheet);
    rebuild();
}

void VerrinTheme::setAttributes(const Attributes& attributes)
{
    m_attributes = attributes;
    rebuild();
}

void VerrinTheme::setTypography(std::shared_ptr<const VerrinTypography> typography)
{
    m_typography = std::move(typography);
    rebuild();
}

// The measure is not part of `Inputs`, so without the reset below `rebuild()` would see no change.
void VerrinTheme::setFaceMeasure(FaceMeasure faces)
{
    m_faces = std::move(faces);
    m_built.reset();  // line heights are measured anew
    rebuild();
}

MediaData VerrinTheme::media() const
{
    MediaData data;
    data.size = host()->size();
    data.pixelRatio = host()->devicePixelRatioF();
    if (m_media) {
        data.platformBrightness = m_media->brightness();
        data.safeArea = m_media->safeArea();
        data.disableAnimations = m_media->disableAnimations();
    }
    return data;
}

QString VerrinTheme::insetText(double margin)
{
    // Rounds up so content clears the inset: 20.3 becomes 21px, while 20.0000001 stays 20px thanks
    // to the tolerance. Zero and negative margins give 0px.
    const double whole = margin > 0 ? std::ceil(margin - 0.000001) : 0;
    return QString::number(qint64(whole)) + QStringLiteral("px");
}

bool VerrinTheme::Inputs::operator==(const Inputs& other) const
{
    // Sheet and typography are compared by pointer, so a change needs a new object; editing one in
    // place would go unnoticed.
    return sheet == other.sheet && attributes == other.attributes && env == other.env && context == other.context
        && disableAnimations == other.disableAnimations && typography == other.typography;
}

VerrinTheme::Inputs VerrinTheme::inputs() const
{
    const MediaData data = media();
    Inputs in;
    in.sheet = m_sheet;
    in.attributes = m_attributes;
    // An explicit theme attribute wins over the desktop's brightness. The default goes into the
    // copy only, so later brightness changes still take effect.
    if (!in.attributes.contains(QStringLiteral("theme"))) {
        in.attributes.insert(QStringLiteral("theme"), data.platformBrightness == Brightness::dark
                                                          ? QStringLiteral("dark")
                                                          : QStringLiteral("light"));
    }
    in.env.insert(QStringLiteral("safe-area-inset-top"), insetText(data.safeArea.top()));
    in.env.insert(QStringLiteral("safe-area-inset-bottom"), insetText(data.safeArea.bottom()));
    in.env.insert(QStringLiteral("safe-area-inset-left"), insetText(data.safeArea.left()));
    in.env.insert(QStringLiteral("safe-area-inset-right"), insetText(data.safeArea.right()));
    in.context.rem = 16;
    in.context.em = 16;
    in.context.viewportWidth = data.size.width();
    in.context.viewportHeight = data.size.height();
    in.context.pixelRatio = data.pixelRatio;
    in.context.textPixelRatio = data.pixelRatio;
    in.disableAnimations = data.disableAnimations;
    in.typography = m_typography;
    return in;
}

// Runs on each resize and show of the host, so it takes a snapshot of everything the tokens depend
// on and stops if that matches the last build.
void VerrinTheme::rebuild()
{
    Inputs in = inputs();
    if (m_built && *m_built == in && m_tokens) return;
    auto tokens = Tokens::root(in.sheet, in.attributes, in.context, in.env, in.disableAnimations, in.typography,
                               m_faces);
    // Stored before publishing, because dependants react at once and may trigger another rebuild,
    // which then finds matching inputs.
    m_built = std::move(in);
    publish(std::move(tokens));
}

void VerrinTheme::hostEvent(QEvent* event)
{
    // A resize changes the viewport size; showing the host or moving it to another screen can
    // change its pixel ratio.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ScreenChangeInternal:
        rebuild();
        break;
    default:
        break;
    }
}

std::shared_ptr<const Tokens> VerrinTheme::maybeOf(QWidget* widget)
{
    TokenScope* scope = TokenScope::nearest(widget);
    if (!scope) return nullptr;
    auto found = scope->tokens();
    // Registered only when tokens were found. A widget that got null is not told when a theme
    // appears and has to ask again.
    if (found) scope->addDependant(widget);
    return found;
}

std::shared_ptr<const Tokens> VerrinTheme::of(QWidget* widget)
{
    auto found = maybeOf(widget);
    if (!found) throw std::logic_error("VerrinTheme.of: no theme above this widget");
    return found;
}

std::shared_ptr<const Tokens> tokens(QWidget* widget)
{
    return VerrinTheme::of(widget);
}

VerrinScope::VerrinScope(QWidget* host, const Attributes& attributes, const Classes& classes)
    : TokenScope(host), m_attributes(attributes), m_classes(classes)
{
    // Not forced: with no tokens yet, the set is built as soon as there is a parent to derive it
    // from.
    rebuild(false);
}

void VerrinScope::setAttributes(const Attributes& attributes)
{
    if (attributes == m_attributes) return;
    m_attributes = attributes;
    // Forced, since the parent's tokens are the same and the check in `rebuild()` would otherwise
    // return early.
    rebuild(true);
}

void VerrinScope::setClasses(const Classes& classes)
{
    if (classes == m_classes) return;
    m_classes = classes;
    rebuild(true);
}

void VerrinScope::refresh()
{
    rebuild(false);
}

void VerrinScope::hostEvent(QEvent* event)
{
    // Covers a move of the host itself; a move of one of its ancestors is picked up by the next
    // `tokens()` call.
    if (event->type() == QEvent::ParentChange) rebuild(false);
}

void VerrinScope::rebuild(bool force)
{
    TokenScope* above = enclosing();
    follow(above);
    // Asking the scope above refreshes it first, so the whole chain is brought up to date from the
    // top down.
    std::shared_ptr<const Tokens> parent = above ? above->tokens() : nullptr;
    // Nothing to do when the parent set is unchanged and this scope either has its tokens or has
    // no parent to derive them from.
    if (!force && parent == m_parentTokens && (m_tokens || !parent)) return;
    m_parentTokens = parent;
    // A scope cut off from any theme publishes null, so its dependants do not keep the old tokens.
    publish(parent ? std::shared_ptr<const Tokens>(parent->child(m_attributes, m_classes)) : nullptr);
}

VerrinRootScope::VerrinRootScope(QWidget* host) : TokenScope(host)
{
    rebuild();
}

void VerrinRootScope::refresh()
{
    rebuild();
}

void VerrinRootScope::hostEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) rebuild();
}

void VerrinRootScope::rebuild()
{
    TokenScope* above = enclosing();
    follow(above);
    std::shared_ptr<const Tokens> root = above ? above->tokens() : nullptr;
    while (root && root->parent()) root = root->parent();
    // No check is needed before this: if only a scope in between changed, the root is the same
    // pointer and `publish()` stops there.
    publish(root);
}

// Sends no event, so scopes on the panel notice a new opener at their next `tokens()` call. A null
// opener removes the entry.
void setOpener(QWidget* panel, QWidget* opener)
{
    if (!panel) return;
    if (!opener) {
        openers().remove(panel);
        return;
    }
    // Connected only when the panel has no entry, so changing its opener adds no second
    // connection. The clean-up matters because a later widget at the same address would inherit
    // the opener.
    if (!openers().contains(panel)) {
        QObject::connect(panel, &QObject::destroyed, [panel]() { openers().remove(panel); });
    }
    openers().insert(panel, opener);
}

QWidget* openerOf(const QWidget* panel)
{
    return openers().value(panel);
}

VerrinOverrides::VerrinOverrides(QWidget* host, const Hooks& hooks) : QObject(host), m_host(host), m_hooks(hooks)
{
    Q_ASSERT(host);
    // Replaces an earlier entry for the host, so the newest overrides object wins; the check in
    // the destructor keeps the older one from removing it.
    overrides().insert(host, this);
}

VerrinOverrides::~VerrinOverrides()
{
    if (overrides().value(m_host) == this) overrides().remove(m_host);
}

void VerrinOverrides::setHooks(const Hooks& hooks)
{
    if (hooks == m_hooks) return;
    m_hooks = hooks;
    // Widgets that now have nearer overrides are dropped instead of told.
    tellDependants(m_dependants, [this](QWidget* widget) { return nearestIn(overrides(), widget) == this; });
}

// The nearest object applies whole; hooks further up are not merged in. A widget is recorded only
// when one was found, so overrides added later do not reach it until it asks again.
VerrinOverrides* VerrinOverrides::maybeOf(QWidget* widget)
{
    VerrinOverrides* found = nearestIn(overrides(), widget);
    if (found && widget) found->m_dependants.insert(widget, widget);
    return found;
}

}  // namespace verrin

#include "theme.moc"
