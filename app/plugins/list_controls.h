#pragma once
// The three controls the conversation list puts in its header so the plugins can
// be seen and steered there: the Filter button with a badge counting what the
// filter hides, the tabs of the plugins' sections, and the mark-all-read button.
// They hold no plugin logic: the list builds each once, hands it counts, texts and
// actions through its setters, and each restyles in place.
//
//     auto* filter = new FilterButton(row);
//     filter->setItems([this](QWidget*) { return filterRows(); });
//     filter->setHiddenCount(plugins.hiddenCount());
//     auto* tabs = new SectionTabs(row);
//     tabs->setOnSelect([this](const std::optional<QString>& id) { choose(id); });
//     if (const auto content = plugins.tabs(tab, {ListPlugins::voiceTab(live)})) tabs->setContent(*content);

#include "components/menu.h"
#include "components/pressable.h"
#include "components/segmented.h"
#include "plugins/list_plugins.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace velan {

class HoverTip;
class Timer;

// Marks the conversations of the current tab read: a round button, dimmed and
// deaf while nothing is unread.
class MarkAllRead : public QWidget {
    Q_OBJECT
public:
    explicit MarkAllRead(QWidget* parent = nullptr);

    void setUnreadCount(int count);
    void setOnPress(std::function<void()> onPress);
    int unreadCount() const { return m_count; }

    // The height of the list's header controls: this button, the Filter button and the tab row.
    static double size(const verrin::Tokens& tokens);
    using QWidget::size;

    // What the pointer's tip says and what readers hear.
    QString tipText() const;
    QString accessibleLabel() const;
    verrin::VerrinPressable* button() const { return m_button; }
    HoverTip* tip() const { return m_tip; }

private:
    void sync();
    void paintButton(QPainter& painter, const QRectF& rect, const verrin::PressState& state) const;

    int m_count = 0;
    std::function<void()> m_onPress;
    verrin::VerrinPressable* m_button;
    HoverTip* m_tip;
    verrin::VerrinFocusRing* m_ring;
    struct Colors {
        QColor rule, paper2, paper3, ink, ink4;
    } m_colors;
};

// Opens the filter menu; a badge over its corner counts what the filter hides.
// The rows come from the list each time the menu opens and on `refresh`, so they
// follow the preferences while the menu stays open.
class FilterButton : public QWidget {
    Q_OBJECT
public:
    using Items = std::function<QList<verrin::VerrinMenuEntry>(QWidget* context)>;

    explicit FilterButton(QWidget* parent = nullptr);
    ~FilterButton() override;

    void setHiddenCount(int count);
    void setItems(Items items);
    // The list shows the hidden conversations or one kind instead of Messages.
    void setActive(bool active);
    // Asks for the rows again while the menu is open (after a preference changed).
    void refresh();

    int hiddenCount() const { return m_count; }
    bool isActive() const { return m_active; }
    bool isOpen() const { return m_open; }

    // The count as the badge writes it: up to 99, then "99+".
    static QString badgeText(int count);
    QString tipText() const;
    QString accessibleLabel() const;
    verrin::VerrinMenu* menu() const { return m_menu; }
    verrin::VerrinPressable* button() const { return m_button; }
    HoverTip* tip() const { return m_tip; }
    // Drawn beside the button, over its corner, in the button's parent; null while the count is 0.
    QWidget* badge() const;

protected:
    bool event(QEvent* event) override;

private:
    class Badge;

    void setOpen(bool open);
    void sync();
    void placeBadge();
    void styleMenu(const verrin::Tokens& tokens);
    void styleBadge(const verrin::Tokens& tokens);
    void paintButton(QPainter& painter, const QRectF& rect, const verrin::PressState& state) const;

    int m_count = 0;
    bool m_active = false;
    bool m_open = false;
    Items m_items;
    verrin::VerrinMenu* m_menu;
    verrin::VerrinPressable* m_button = nullptr;
    HoverTip* m_tip = nullptr;
    verrin::VerrinFocusRing* m_ring;
    QPointer<Badge> m_badge;
    struct Colors {
        QColor accent, onAccent, rule, paper2, paper3, ink;
    } m_colors;
};

// The row of tabs: Messages, each plugin section that is not a kind and has
// members, then the list's own tabs. Each tab shows its icon and its unread count;
// readers hear its title and count. A secondary click or a long press asks for the
// menu of the tab under the pointer.
class SectionTabs : public QWidget {
    Q_OBJECT
public:
    // A tab's id; none for Messages.
    using OnTab = std::function<void(const std::optional<QString>& id)>;

    static constexpr qint64 longPressMs = 500;

    explicit SectionTabs(QWidget* parent = nullptr);
    ~SectionTabs() override;

    void setContent(const SectionTabsContent& content);
    void setOnSelect(OnTab onSelect) { m_onSelect = std::move(onSelect); }
    void setOnMenu(OnTab onMenu) { m_onMenu = std::move(onMenu); }
    const SectionTabsContent& content() const { return m_content; }

    // The tabs' ids in the order shown.
    QList<std::optional<QString>> ids() const;
    // The tab at a horizontal offset in the control; past either end, the tab at that end.
    std::optional<QString> tabAt(double x) const;
    verrin::VerrinSegmentedControl* control() const { return m_control; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void openMenu(const std::optional<QString>& id);
    double offsetIn(QObject* watched, const QPointF& position) const;

    SectionTabsContent m_content;
    OnTab m_onSelect;
    OnTab m_onMenu;
    verrin::VerrinSegmentedControl* m_control;
    QStringList m_values;  // Messages as the empty text
    Timer* m_longPress;
    QPointer<QWidget> m_pressed;
    QPointF m_pressAt;     // in the control
    QPointF m_pressStart;  // on the screen
    QFont m_countFont;
    double m_gap = 4;
};

}  // namespace velan
