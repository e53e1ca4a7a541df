#pragma once
// The pieces every settings screen is built from: the section card with its
// caption and notes (`PaneSection`), the standard row (`SettingRow`), the padded
// free-form row (`SettingRowBox`), the marker of rows (`PaneRow`) and the colour
// functions that tint icons with the hue of the section being shown.

#include "components/pressable.h"
#include "tokens/tokens.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace verrin {
class TextView;
class VerrinScope;
}  // namespace verrin

namespace velan {

class AppIcon;
class ClampedText;
class SettingsFindableMark;

// "var(--hue, var(--app-ink))": the section's hue, else the ink colour.
verrin::Color settingsHue(const verrin::Tokens& tokens);
// The hue at 16 % over nothing.
verrin::Color settingsHueWash(const verrin::Tokens& tokens);

// Marks a view as a row of a section card, for the rules drawn between rows.
// A widget is a row when it derives from this or carries the property "paneRow".
class PaneRow {
public:
    virtual ~PaneRow() = default;
    static bool is(const QWidget* widget);
    static void mark(QWidget* widget);
};

enum class SettingRowLayout { trailing, stacked };

enum class SettingsGlyph { chevronRight };

// A settings glyph as a drawn icon, with its washed shapes and no label.
AppIcon* settingsIcon(SettingsGlyph glyph, double size, const QColor& color, QWidget* parent = nullptr);

class SettingRow : public QWidget, public PaneRow {
    Q_OBJECT
public:
    struct Options {
        QWidget* icon = nullptr;
        QString title{};
        QWidget* badge = nullptr;
        QWidget* subtitle = nullptr;     // a text view, styled by the row
        QWidget* trailing = nullptr;
        QString value{};                 // empty: none
        std::function<void()> onTap{};
        SettingRowLayout layout = SettingRowLayout::trailing;
        bool disabled = false;
        QString note{};
        QWidget* below = nullptr;        // free content under the subtitle, styled by itself
    };

    explicit SettingRow(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    // Off while disabled or carrying a note.
    bool isOff() const { return m_options.disabled || !m_options.note.isEmpty(); }
    void setDisabled(bool disabled);
    void setNote(const QString& note);
    void setValue(const QString& value);
    // The title, and the name it is found and announced by.
    void setTitle(const QString& title);

    // The parts as built, for the screens that adjust them and for tests.
    verrin::VerrinPressable* pressable() const { return m_press; }
    QWidget* line() const { return m_line; }
    QWidget* titleView() const { return m_title; }
    QWidget* valueView() const { return m_valueView; }
    QWidget* noteView() const { return m_noteView; }
    QWidget* chevron() const { return m_chevron; }
    QWidget* iconTile() const { return m_tile; }
    SettingsFindableMark* mark() const { return m_mark; }
    double opacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void restyle(const verrin::Tokens& tokens);
    void applyOff();
    void layoutLine();

    Options m_options;
    SettingsFindableMark* m_mark = nullptr;
    QWidget* m_body = nullptr;              // what the mark holds
    verrin::VerrinPressable* m_press = nullptr;
    verrin::VerrinFocusRing* m_ring = nullptr;
    QWidget* m_line = nullptr;
    QWidget* m_tile = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_title = nullptr;
    verrin::TextView* m_titleText = nullptr;
    QWidget* m_subtitleBox = nullptr;
    QWidget* m_noteView = nullptr;
    QWidget* m_valueView = nullptr;
    QWidget* m_chevron = nullptr;
    QWidget* m_stacked = nullptr;
    double m_gap = 12;
    double m_small = 14;
    QColor m_pressedFill;
};

class SettingRowBox : public QWidget, public PaneRow {
    Q_OBJECT
public:
    explicit SettingRowBox(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

private:
    QPointer<QWidget> m_child;
};

class PaneSection : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> title;
        QWidget* header = nullptr;   // text views, in the caption style
        QWidget* footer = nullptr;
        QList<QWidget*> rows;
    };

    explicit PaneSection(Options options, QWidget* parent = nullptr);

    const std::optional<QString>& title() const { return m_title; }
    QWidget* caption() const { return m_caption; }
    QWidget* card() const { return m_card; }
    QList<QWidget*> rows() const { return m_rows; }
    // Which rows carry a rule over their top edge.
    QList<bool> rules() const;
    // Shows or hides one of its rows in place, the rules following.
    void setRowShown(QWidget* row, bool shown);
    SettingsFindableMark* mark() const { return m_mark; }
    // The rise-in around the section inside a settings pane, or null outside one.
    QWidget* rise() const;

private:
    void restyle(const verrin::Tokens& tokens);
    void layCard();

    std::optional<QString> m_title;
    SettingsFindableMark* m_mark = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_caption = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_card = nullptr;
    verrin::VerrinScope* m_cardScope = nullptr;
    QList<QWidget*> m_rows;
};

}  // namespace velan
