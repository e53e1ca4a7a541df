#pragma once
// The kit's dropdown menu: a trigger the caller builds and, while open, a
// floating glass panel of rows beside an anchor (by default the trigger).
//
// The menu does not own its open state: it asks through `onOpenChange` and the
// caller sets it with `setOpen`. Keyboard: the first row takes focus on opening;
// Up and Down move between rows and wrap, Home and End go to the ends, Escape and
// a chosen row close the menu and give focus back to the anchor, Tab closes it
// and moves on. A press outside the panel or a back request closes it too.
//
//     auto* menu = new VerrinMenu(parent);
//     menu->setBuilder([](const VerrinTrigger& trigger) {
//         auto* button = new VerrinPressable;
//         button->setOnPress(trigger.toggle);
//         return button;
//     });
//     menu->setPlacement(Placement::bottomStart);
//     menu->setOnOpenChange([menu](bool open) { menu->setOpen(open); });
//     menu->setItems({VerrinMenuItem{"Archive", [] { archive(); }}, VerrinMenuSeparator{},
//                     VerrinMenuItem{"Delete", [] { remove(); }}});

#include "components/anchored.h"
#include "components/layer.h"
#include "components/menu_glass.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

namespace verrin {

class MenuPanel;

struct VerrinMenuStyle {
    double minWidth = 0;
    double maxWidth = std::numeric_limits<double>::infinity();  // raised to minWidth when smaller
    std::optional<double> maxHeight;                            // when given, the rows scroll
    bool operator==(const VerrinMenuStyle&) const = default;
};

// Handed to the trigger's builder: the trigger calls `toggle` when pressed.
struct VerrinTrigger {
    std::function<void()> toggle;
};

// A row. Icon and trailing widgets are built anew for each opening; the icon
// sits centred in a square slot one font size wide and may overflow it.
struct VerrinMenuItem {
    QString label{};
    std::function<void()> onSelect{};
    std::function<QWidget*()> icon{};
    // Shown at the row's end in small tabular figures (a count), or a widget built there (a check mark).
    QString trailingText{};
    std::function<QWidget*()> trailing{};
    // Written right after the label in its own face, at 0.6 of its ink (the filter menu's counts).
    QString count{};
    // The label and its count drawn at this share of their ink: a row of something hidden is dimmed.
    double labelOpacity = 1;
    // The filter menu keeps itself open so several choices can be toggled.
    bool closeOnSelect = true;
    // When given, it is what readers hear, and the row's parts are hidden from them.
    std::optional<QString> semanticLabel{};
};

// A group heading, shown in capitals.
struct VerrinMenuLabel {
    QString text;
};

// A hairline between groups.
struct VerrinMenuSeparator {};

using VerrinMenuEntry = std::variant<VerrinMenuItem, VerrinMenuLabel, VerrinMenuSeparator>;

class VerrinMenu : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(const VerrinTrigger&)>;

    explicit VerrinMenu(QWidget* parent = nullptr);
    ~VerrinMenu() override;

    // Builds the trigger now, replacing any earlier one.
    void setBuilder(Builder builder);
    // None places the panel beside the trigger.
    void setAnchor(std::shared_ptr<const VerrinAnchor> anchor);
    void setPlacement(Placement placement);
    void setOpen(bool open);
    // Called with the state the menu asks for; never with the state it already has.
    void setOnOpenChange(std::function<void(bool)> onOpenChange) { m_onOpenChange = std::move(onOpenChange); }
    // The panel's accessible name.
    void setLabel(const QString& label);
    void setMenuStyle(const VerrinMenuStyle& style);
    void setItems(const QList<VerrinMenuEntry>& items);

    bool isOpen() const { return m_open; }
    QString label() const { return m_label; }
    const VerrinMenuStyle& menuStyle() const { return m_style; }
    const QList<VerrinMenuEntry>& items() const { return m_items; }
    QWidget* trigger() const { return m_trigger; }
    // "verrin-menu-" and a number unique among live menus, stable for this menu's life.
    QString menuId() const;
    VerrinAnchoredLayer* layer() const { return m_layer; }
    // The panel while it is shown, or null.
    QWidget* panel() const;
    // The rows a key can reach in the shown panel, top to bottom.
    QList<QWidget*> rows() const;
    // Focuses the row at `index`, wrapping into range; the panel itself when it has no rows.
    void focusItem(int index);

    // The layout bounds the style gives the panel.
    static PanelConstraints constraintsOf(const VerrinMenuStyle& style);

private:
    friend class MenuPanel;
    // Asks for `open` when it differs from the current state.
    void setOpenState(bool open);
    // Asks to close, then gives focus back to the anchor.
    void close();
    MenuPanel* shownPanel() const;

    QPointer<QWidget> m_trigger;
    VerrinAnchoredLayer* m_layer;
    std::shared_ptr<VerrinLayerStack> m_stack;
    std::shared_ptr<const VerrinAnchor> m_anchor;
    std::function<void(bool)> m_onOpenChange;
    bool m_open = false;
    QString m_label;
    VerrinMenuStyle m_style;
    QList<VerrinMenuEntry> m_items;
};

}  // namespace verrin
