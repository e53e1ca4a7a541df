#pragma once
// The page on which the user chooses a chat background, for every chat or for
// one conversation. Each choice is stored at once under the every-chat key or
// the conversation's own; the page follows the preferences, so every mark and
// the preview move with each choice.

#include "chat/chat_background.h"
#include "components/pressable.h"
#include "components/toast.h"
#include "core/model.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace verrin {
class TextView;
class VerrinColorPicker;
class VerrinSwitch;
}  // namespace verrin

namespace velan {

class AppState;
class BackgroundPreview;
class PaneSection;
class Pick;
class SettingRow;
class SettingRowBox;
class SettingsFinder;
class SettingsPaneScope;
class VelanPage;

// One square of a wash or a colour: a vertical gradient, its caption under it,
// a ring and a check mark when chosen; it shrinks a little while pressed.
class BackgroundSwatch : public verrin::VerrinPressable {
    Q_OBJECT
public:
    BackgroundSwatch(QColor top, QColor bottom, QString label, QString semantics, std::function<void()> onTap,
                     QWidget* parent = nullptr);

    void setColors(const QColor& top, const QColor& bottom);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const QColor& top() const { return m_top; }
    const QColor& bottom() const { return m_bottom; }
    const QString& caption() const { return m_caption; }
    // How far it is shrunk now, 1 at rest.
    double shrink() const { return m_shrink.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    void restyle(const verrin::Tokens& tokens);
    void relabel();

    QColor m_top;
    QColor m_bottom;
    QString m_caption;
    QString m_semantics;
    bool m_selected = false;
    verrin::TimedMotion m_shrink{1};
    double m_side = 52;
    double m_radius = 14;
    double m_gap = 4;
    double m_captionHeight = 0;
    QFont m_font;
    QColor m_hue;
    QColor m_rule;
    QColor m_ink;
    QColor m_ink2;
};

// Swatches laid out in rows that wrap at the width they are given.
class SwatchWrap : public QWidget {
    Q_OBJECT
public:
    explicit SwatchWrap(QList<QWidget*> items, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool place) const;

    QList<QWidget*> m_items;
    int m_gap = 12;
};

struct BackgroundPickerOptions {
    std::optional<qint64> thread;    // none: the background of every chat
    std::optional<QString> other;    // the other person's label for the title; none for groups
    QList<Person> people;
    AppState* prefs = nullptr;       // none: the app's, found above the page
    std::function<bool()> onPhone;   // unset: whether `Sms` runs on the phone's own channel
};

class BackgroundPicker : public QWidget {
    Q_OBJECT
public:
    using Options = BackgroundPickerOptions;

    // The colours of "A colour", in the order they are offered.
    static const QStringList& fixedColors();

    explicit BackgroundPicker(Options options, QWidget* parent = nullptr);
    ~BackgroundPicker() override;

    const Options& options() const { return m_options; }
    QString title() const;
    // "chat_bg", or the conversation's own key.
    QString key() const;
    // What the copies of picked pictures are named after: "all" or "t" and the thread id.
    QString fileStem() const;
    ChatBackground every() const;
    // None when the conversation follows every chat.
    std::optional<ChatBackground> current() const;
    ChatBackground shown() const;

    // Stores a choice; none makes the conversation follow every chat.
    void set(const std::optional<ChatBackground>& background);
    // Picks a picture through the host's file dialog and wears a copy of it.
    void pickPicture();
    // Whether the conversation's background can be synced with its people (the phone build only).
    bool canSync() const;
    // Who a synced background goes to: the one person's label, or "everyone here".
    QString them() const;
    // Whether the conversation's people are known to run the app; none until the phone says.
    std::optional<bool> peers() const { return m_peers; }
    // Whether leaving the page sends what the conversation wears to its people.
    bool syncOn() const;
    bool busy() const { return m_busy; }
    bool mixing() const { return m_mixing; }
    void setMixing(bool mixing);

    // The parts, for the screens that adjust them and for tests.
    VelanPage* page() const { return m_page; }
    BackgroundPreview* preview() const { return m_preview; }
    SettingRow* sameRow() const { return m_sameRow; }
    Pick* samePick() const { return m_samePick; }
    SettingRow* noneRow() const { return m_noneRow; }
    Pick* nonePick() const { return m_nonePick; }
    SettingRow* wallpaperRow() const { return m_wallpaperRow; }
    PaneSection* choiceSection() const { return m_choices; }
    const QList<BackgroundSwatch*>& washes() const { return m_washes; }
    const QList<BackgroundSwatch*>& colors() const { return m_colors; }
    SettingRow* mixRow() const { return m_mixRow; }
    verrin::VerrinSwitch* mixSwitch() const { return m_mixSwitch; }
    verrin::VerrinColorPicker* colorPicker() const { return m_picker; }
    SettingRow* pictureRow() const { return m_pictureRow; }
    SettingRow* acceptRow() const { return m_acceptRow; }
    PaneSection* syncSection() const { return m_syncSection; }
    verrin::TextView* syncCaption() const { return m_syncCaption; }
    SettingRow* syncRow() const { return m_syncRow; }
    verrin::VerrinSwitch* syncSwitch() const { return m_syncSwitch; }
    verrin::VerrinSwitch* acceptSwitch() const { return m_acceptSwitch; }

Q_SIGNALS:
    // After the marks, squares and rows follow a change of the preferences.
    void refreshed();

private:
    bool phone() const;
    void refresh();
    void restyleWashes(const verrin::Tokens& tokens);
    void toastFailure(const QString& text);
    void placeSync();
    QString syncKey() const;
    void shareOnLeaving();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Options m_options;
    QPointer<AppState> m_prefs;
    AppState* m_ownPrefs = nullptr;  // when none is found above the page
    bool m_mixing = false;
    bool m_busy = false;
    std::optional<bool> m_peers;
    bool m_changed = false;                  // a background was stored here, or syncing switched on
    verrin::VerrinToastController m_toasts;  // kept for the toast after the page has gone
    VelanPage* m_page = nullptr;
    SettingsFinder* m_finder = nullptr;
    SettingsPaneScope* m_scope = nullptr;
    BackgroundPreview* m_preview = nullptr;
    PaneSection* m_choices = nullptr;
    SettingRow* m_sameRow = nullptr;
    Pick* m_samePick = nullptr;
    verrin::TextView* m_sameLine = nullptr;
    SettingRow* m_noneRow = nullptr;
    Pick* m_nonePick = nullptr;
    SettingRow* m_wallpaperRow = nullptr;
    Pick* m_wallpaperPick = nullptr;
    QList<BackgroundSwatch*> m_washes;
    QList<BackgroundSwatch*> m_colors;
    SettingRow* m_mixRow = nullptr;
    verrin::VerrinSwitch* m_mixSwitch = nullptr;
    QWidget* m_mixBox = nullptr;
    verrin::VerrinColorPicker* m_picker = nullptr;
    PaneSection* m_colorSection = nullptr;
    SettingRow* m_pictureRow = nullptr;
    SettingRow* m_acceptRow = nullptr;
    verrin::VerrinSwitch* m_acceptSwitch = nullptr;
    QWidget* m_syncSlot = nullptr;
    int m_syncShape = -1;  // whether the row built says that a picture goes as a picture message
    PaneSection* m_syncSection = nullptr;
    verrin::TextView* m_syncCaption = nullptr;
    SettingRow* m_syncRow = nullptr;
    verrin::VerrinSwitch* m_syncSwitch = nullptr;
};

}  // namespace velan
