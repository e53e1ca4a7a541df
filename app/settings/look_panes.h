#pragma once
// The bodies of the "look" sections: Appearance (theme, own bubble colour, text
// size and a sample conversation), Emoji (the emoji set and large emoji) and
// Effects (the switch and every screen effect, each playable on the spot).
// Every value is read from and written to the preferences at once; the
// controls follow the preferences themselves, so a page keeps them.
//
// The bubble swatches, the sample conversation and the effects' words belong
// to the chat: whoever registers these panes hands them in.

#include "settings/kit/settings_sections.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace velan {

class AppState;
struct EmojiSet;

// What the appearance pane shows of the chat.
struct AppearanceViews {
    // The own-bubble swatches (without "Same"), showing `selected` and calling `pick` with an id.
    std::function<QWidget*(QWidget* context, const QString& selected, std::function<void(const QString&)> pick)> swatches;
    // Changes what a swatches view shows as selected.
    std::function<void(QWidget* swatches, const QString& selected)> select;
    // A sample conversation over the every-chat background, at the chosen text size.
    std::function<QWidget*(QWidget* context)> preview;
    // Whether this device has a wallpaper palette (only the phone build ever has one).
    bool wallpaperPalette = false;
};

// The swatch shown selected for a stored bubble colour: "wallpaper" shows "white" without a
// wallpaper palette; the stored value itself stays.
QString shownBubble(const QString& stored, bool wallpaperPalette);

// "Theme", "Bubbles", "Text".
SettingsPane appearancePane(SettingsModel& model, const AppearanceViews& views, bool onPhone);
// "Emoji set", "In a conversation".
SettingsPane emojiPane(SettingsModel& model);

// One screen effect as its row shows it.
struct EffectEntry {
    int effect = 0;  // its index in the effects' order
    QString label;
    QString triggers;
};
// The switch, then "Every effect"; a row plays its effect through the page's `EffectsHost`.
SettingsPane effectsPane(QWidget* context, SettingsModel& model, const QList<EffectEntry>& effects);

// The line of sample emoji under a set's row, drawn in the set's own font when it is installed.
class EmojiSamples : public QWidget {
    Q_OBJECT
public:
    explicit EmojiSamples(const EmojiSet& set, QWidget* parent = nullptr);

    // The seven samples, one after another.
    static const QString& samples();
    const QFont& sampleFont() const { return m_font; }
    // Whether the set's own font draws them (else the platform's emoji do).
    bool ownFont() const { return m_own; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    bool m_own = false;
    QColor m_ink;
    double m_size = 21.6;
    double m_line = 28;
};

}  // namespace velan
