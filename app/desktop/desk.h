#pragma once
// The desktop root: the desktop objects and the preferences made reachable from
// every screen, the root navigator with its page watch, the theme root built
// from the app's sheets and preferences, the app's colour overrides of the kit
// and the toast provider. Its home page shows the pairing wizard until a phone
// is paired (or while a pairing is under way), and the desktop shell otherwise.

#include "desktop/link/paired_phone.h"
#include "tokens/sheet.h"
#include "tokens/text_style.h"
#include "tokens/view/theme.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace verrin {
class VerrinToastProvider;
}

namespace velan {

class AccentSheets;
class AppState;
class DeskStore;
class LinkCalls;
class MacUpdates;
class Navigator;
class PhoneLink;
class UpdateWatch;

// The app's typography for an emoji set: the sans features "cv11" and "ss01",
// and the set's font (when it has one) behind the two text families. A new
// object on every call, so the theme root takes it as a change.
std::shared_ptr<const verrin::VerrinTypography> velanTypography(const QString& emojiSet);

// The theme root's attributes: "platform" is "desktop"; "theme" only when the
// preference is other than "system" (without it the desktop's brightness holds).
verrin::Attributes deskAttributes(const AppState& state);

// Wraps its child in the kit's colour overrides: the switch thumb in
// "app-paper", the selected segment's text in "app-on-accent" and no shadow
// under the segment thumb.
class InkOverrides : public QWidget {
    Q_OBJECT
public:
    explicit InkOverrides(QWidget* child, QWidget* parent = nullptr);
    static const verrin::VerrinOverrides::Hooks& hooks();
    verrin::VerrinOverrides* overrides() const { return m_overrides; }

private:
    verrin::VerrinOverrides* m_overrides;
};

// Which screen the home page shows for the link's state.
struct DeskHomeChoice {
    enum class Screen { wizard, shell };
    Screen screen = Screen::wizard;
    QString phone;           // the paired phone's id, for the shell
    bool clearDone = false;  // a finished attempt is to be cleared after this frame
    bool operator==(const DeskHomeChoice&) const = default;
};

// The home page of the root navigator: follows the phone link.
class DeskHome : public QWidget {
    Q_OBJECT
public:
    explicit DeskHome(QWidget* parent = nullptr);

    // `forThisRunOnly`: the pairing could not be stored; a finished attempt stays in the wizard,
    // which says so, until the user goes on.
    static DeskHomeChoice choose(const std::optional<QString>& pairedId, const std::optional<QString>& attemptState,
                                 bool forThisRunOnly = false);
    static DeskHomeChoice choose(const PhoneLink& link);

    // The wizard or the shell now shown.
    QWidget* content() const { return m_content; }
    const std::optional<DeskHomeChoice>& shown() const { return m_shown; }

private:
    void follow();

    QPointer<PhoneLink> m_link;
    QPointer<QWidget> m_content;
    std::optional<DeskHomeChoice> m_shown;
};

class DesktopApp : public QWidget {
    Q_OBJECT
public:
    // Everything start-up made; the root holds none of it.
    struct Parts {
        AppState* state = nullptr;
        PhoneLink* link = nullptr;
        LinkCalls* calls = nullptr;
        DeskStore* store = nullptr;
        QList<Peer> peers;  // the environment's static addresses only
        MacUpdates* updates = nullptr;
        std::shared_ptr<AccentSheets> sheets;
    };

    explicit DesktopApp(Parts parts, QWidget* parent = nullptr);
    ~DesktopApp() override;

    const Parts& parts() const { return m_parts; }
    verrin::VerrinTheme* theme() const { return m_theme; }
    InkOverrides* inkOverrides() const { return m_ink; }
    verrin::VerrinToastProvider* toasts() const { return m_toasts; }
    Navigator* navigator() const { return m_navigator; }
    DeskHome* home() const;

private:
    void rebuildTheme();

    Parts m_parts;
    std::unique_ptr<UpdateWatch> m_watch;
    verrin::VerrinTheme* m_theme = nullptr;
    InkOverrides* m_ink = nullptr;
    verrin::VerrinToastProvider* m_toasts = nullptr;
    Navigator* m_navigator = nullptr;
};

}  // namespace velan
