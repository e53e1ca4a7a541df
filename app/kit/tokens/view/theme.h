#pragma once
// Theme scopes on widgets: a scope attaches to a widget and publishes `Tokens`
// to it and everything below it. A widget reads the tokens of its nearest scope
// with `VerrinTheme::of` (or `tokens`) and so becomes a dependant: when that
// scope's `Tokens` object is replaced, the widget receives a TokensChanged event
// and repaints. Equal inputs keep the same object, so nothing repaints.
//
// Scopes are found by walking up the parents; a panel shown in the window's
// overlay continues through the widget that opened it (`setOpener`).

#include "tokens/tokens.h"

#include <QEvent>
#include <QHash>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <memory>
#include <optional>

class QWidget;

namespace verrin {

enum class Brightness { light, dark };

// What a theme reads of its view.
struct MediaData {
    QSizeF size;
    double pixelRatio = 1;
    Brightness platformBrightness = Brightness::light;
    QMarginsF safeArea;  // covered by system interface at each edge, logical pixels
    bool disableAnimations = false;
    bool operator==(const MediaData&) const = default;
};

// Brightness, reduced motion and safe-area margins, as the desktop reports them.
// A plain source is what tests give a theme; changes are announced.
class MediaSource : public QObject {
    Q_OBJECT
public:
    explicit MediaSource(QObject* parent = nullptr) : QObject(parent) {}

    Brightness brightness() const { return m_brightness; }
    bool disableAnimations() const { return m_disableAnimations; }
    QMarginsF safeArea() const { return m_safeArea; }

    void setBrightness(Brightness value);
    void setDisableAnimations(bool value);
    void setSafeArea(const QMarginsF& value);

Q_SIGNALS:
    void changed();

private:
    Brightness m_brightness = Brightness::light;
    bool m_disableAnimations = false;
    QMarginsF m_safeArea;
};

// The desktop's own settings: the colour-scheme preference and the animation
// switch through the settings portal (GNOME's and KDE's keys), with the
// application palette as the fallback for brightness. Follows later changes.
class DesktopMedia : public MediaSource {
    Q_OBJECT
public:
    static DesktopMedia& instance();

    // The portal's answers, unwrapped; none when the value says nothing.
    static std::optional<Brightness> brightnessFromPortal(const QVariant& colorScheme);
    static std::optional<bool> animationsOffFromPortal(const QString& nameSpace, const QString& key,
                                                       const QVariant& value);

private:
    DesktopMedia();
    void readPalette();
    void read(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);
    bool m_portalBrightness = false;
    friend class PortalListener;
};

// Sent to a dependant when the tokens it read were replaced.
QEvent::Type tokensChangedEvent();

// What publishes `Tokens`: one per widget, living as long as the widget.
class TokenScope : public QObject {
    Q_OBJECT
public:
    ~TokenScope() override;

    QWidget* host() const { return m_host; }
    // The published tokens, brought up to date first.
    std::shared_ptr<const Tokens> tokens();

    // The scope at `widget` or nearest above it.
    static TokenScope* nearest(const QWidget* widget);
    // The scope attached to exactly this widget.
    static TokenScope* at(const QWidget* widget);

    // Widgets that read these tokens.
    int dependantCount() const;
    void addDependant(QWidget* widget);

Q_SIGNALS:
    // The published `Tokens` object was replaced.
    void tokensChanged();

protected:
    explicit TokenScope(QWidget* host);
    // Called before the tokens are handed out; builds them when an input moved.
    virtual void refresh() = 0;
    // Publishes `tokens`; dependants hear of it only when the object differs.
    void publish(std::shared_ptr<const Tokens> tokens);
    // The scope enclosing this one (through openers), or none.
    TokenScope* enclosing() const;
    // Follows the enclosing scope; `changed` runs whenever its tokens are replaced.
    void follow(TokenScope* scope);
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void hostEvent(QEvent*) {}

    std::shared_ptr<const Tokens> m_tokens;

private:
    void notifyDependants();
    QWidget* m_host;
    QHash<QWidget*, QPointer<QWidget>> m_dependants;
    QPointer<TokenScope> m_following;
    QMetaObject::Connection m_followConnection;
};

// The root of the app: builds the root `Tokens` from the sheets, the root
// attributes and the view's media data, again only when one of them changes.
class VerrinTheme : public TokenScope {
    Q_OBJECT
public:
    // `media` defaults to the desktop's own settings.
    VerrinTheme(QWidget* host, std::shared_ptr<const TokenSheet> sheet, Attributes attributes = {},
                std::shared_ptr<const VerrinTypography> typography = nullptr, MediaSource* media = nullptr);

    void setSheet(std::shared_ptr<const TokenSheet> sheet);
    void setAttributes(const Attributes& attributes);
    void setTypography(std::shared_ptr<const VerrinTypography> typography);
    // How fonts are measured for default line heights; the font system's own faces
    // unless given.
    void setFaceMeasure(FaceMeasure faces);

    const std::shared_ptr<const TokenSheet>& sheet() const { return m_sheet; }
    MediaData media() const;

    // The tokens of the nearest scope; `widget` becomes a dependant. Fails at once
    // (std::logic_error) where no theme is above.
    static std::shared_ptr<const Tokens> of(QWidget* widget);
    // The same, or none where no theme is above.
    static std::shared_ptr<const Tokens> maybeOf(QWidget* widget);

    // "28px" for a margin of 27.5 or 28.0000005; "0px" for none.
    static QString insetText(double margin);

protected:
    void refresh() override {}
    void hostEvent(QEvent* event) override;

private:
    struct Inputs {
        std::shared_ptr<const TokenSheet> sheet;
        Attributes attributes;
        Env env;
        CssContext context;
        bool disableAnimations = false;
        std::shared_ptr<const VerrinTypography> typography;
        bool operator==(const Inputs& other) const;
    };
    void rebuild();
    Inputs inputs() const;

    std::shared_ptr<const TokenSheet> m_sheet;
    Attributes m_attributes;
    std::shared_ptr<const VerrinTypography> m_typography;
    QPointer<MediaSource> m_media;
    FaceMeasure m_faces;
    std::optional<Inputs> m_built;
};

// Adds attributes and classes for a subtree; its `Tokens` is rebuilt when the
// enclosing scope's object is replaced or its own attributes or classes change.
class VerrinScope : public TokenScope {
    Q_OBJECT
public:
    VerrinScope(QWidget* host, const Attributes& attributes, const Classes& classes = {});

    void setAttributes(const Attributes& attributes);
    void setClasses(const Classes& classes);
    const Attributes& attributes() const { return m_attributes; }
    const Classes& classes() const { return m_classes; }

protected:
    void refresh() override;
    void hostEvent(QEvent* event) override;

private:
    void rebuild(bool force);
    Attributes m_attributes;
    Classes m_classes;
    std::shared_ptr<const Tokens> m_parentTokens;
};

// Gives a subtree the root `Tokens` again, so that an overlay panel takes the
// window's theme and not the scope of what opened it.
class VerrinRootScope : public TokenScope {
    Q_OBJECT
public:
    explicit VerrinRootScope(QWidget* host);

protected:
    void refresh() override;
    void hostEvent(QEvent* event) override;

private:
    void rebuild();
};

// The context getter: the same as `VerrinTheme::of`.
std::shared_ptr<const Tokens> tokens(QWidget* widget);

// A panel in the window's overlay finds its scopes through the widget that opened it.
void setOpener(QWidget* panel, QWidget* opener);
QWidget* openerOf(const QWidget* panel);

// The app's replacements for three choices of kit components. Each hook is a
// plain function of the current tokens; none keeps the kit's own choice.
class VerrinOverrides : public QObject {
    Q_OBJECT
public:
    using ColorHook = std::optional<Color> (*)(const Tokens&);
    using ShadowsHook = std::optional<QList<BoxShadow>> (*)(const Tokens&);
    struct Hooks {
        ColorHook switchThumb = nullptr;
        ColorHook selectedSegmentText = nullptr;
        ShadowsHook segmentThumbShadows = nullptr;
        bool operator==(const Hooks&) const = default;
    };

    VerrinOverrides(QWidget* host, const Hooks& hooks);
    ~VerrinOverrides() override;

    const Hooks& hooks() const { return m_hooks; }
    // Dependants hear of it only when a hook differs.
    void setHooks(const Hooks& hooks);

    // The nearest overrides, or none; `widget` becomes a dependant.
    static VerrinOverrides* maybeOf(QWidget* widget);

private:
    QWidget* m_host;
    Hooks m_hooks;
    QHash<QWidget*, QPointer<QWidget>> m_dependants;
};

}  // namespace verrin
