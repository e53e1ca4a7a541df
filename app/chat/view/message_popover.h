#pragma once
// The panel a long press on a bubble opens beside it, over a dimmed thread in
// which the pressed bubble stays lit: a capsule of quick reactions and a menu
// of the message's entries, from which a second page lists the screen effects
// one can react with. It only presents and reports; the thread decides what
// is offered and what a choice does. A choice runs right after the popover was
// asked to close.
//
//     auto closed = showMessagePopover(list, rect, entries, screenEffects(), mine,
//                                      [](ScreenEffect e) { ... }, [](const QString& emoji) { ... },
//                                      outgoing, quickReactions());

#include "chat/effects.h"
#include "shell/ui/common/choice_sheet.h"

#include <QRectF>
#include <QSet>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <memory>

class QPainter;
class QStackedLayout;
class QVBoxLayout;

namespace verrin {
class OuterShadowPainter;
class TimedMotion;
}  // namespace verrin

namespace velan {

class ReactionRow;

// Where the panel stands in an area: beside the anchor (right edges together for
// an outgoing message, left edges otherwise), below it when it fits, else above,
// else against the bottom inset but never above the top inset.
struct PopoverRoom {
    QSizeF area;
    double topInset = 8;     // the window's top safe inset + 8
    double bottomInset = 8;  // the window's bottom safe inset + 8
    double gap = 8;          // spacing step 2
};
QPointF popoverPlace(const PopoverRoom& room, const QRectF& anchor, const QSizeF& panel, bool outgoing);

// The panel's scale at a point of its route's linear progress: 0.8 to 1 along an
// ease-out-back curve while it opens, back along an ease-in curve while it closes.
double popoverScale(double progress, bool closing);

struct PopoverContent {
    QRectF anchor;  // the bubble, in the navigator's coordinates
    QList<Choice> entries;
    QList<ScreenEffect> effects;
    QSet<QString> mine;
    std::function<void(ScreenEffect)> onEffect;
    std::function<void(const QString&)> onReact;
    bool outgoing = false;
    QStringList quick;
};

class MessagePopover : public QWidget {
    Q_OBJECT
public:
    MessagePopover(PopoverContent content, QWidget* parent = nullptr);
    ~MessagePopover() override;

    const PopoverContent& content() const { return m_content; }
    QWidget* panel() const { return m_panel; }
    QWidget* capsule() const { return m_capsule; }
    ReactionRow* reactions() const { return m_reactions; }
    QWidget* menu() const { return m_menu; }
    bool effectsPage() const { return m_effectsPage; }
    void showEffectsPage(bool shown);
    // The spoken labels of the capsule's reactions and of the rows of the page shown.
    QStringList reactionLabels() const;
    QStringList rowLabels() const;
    // Presses a reaction or a row of the page shown by its spoken label; false when none has it.
    bool press(const QString& label);
    // The rectangle kept lit.
    QRectF hole() const;
    // Scales the panel for its route's progress; `showMessagePopover` keeps it following the route.
    void setProgress(double progress, bool closing);
    double scale() const { return m_scale; }
    // The panel's pose as a transform of its own coordinates: scaled about its top corner on the bubble's side.
    QTransform panelTransform() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ScaleEffect;
    void buildCapsule();
    void buildMenu();
    void place();
    void closeThen(std::function<void()> then);
    void paintShadows(QPainter& painter);
    // The size of the menu's page shown, and the menu at `size` with that page at its top centre.
    QSize menuPageSize() const;
    void sizeMenu(const QSize& size);

    PopoverContent m_content;
    QWidget* m_panel;
    QVBoxLayout* m_panelColumn;
    QWidget* m_capsule = nullptr;
    ReactionRow* m_reactions = nullptr;
    QWidget* m_menu = nullptr;
    QWidget* m_mainPage = nullptr;
    QWidget* m_effectsList = nullptr;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_menuBody = nullptr;
    std::unique_ptr<verrin::TimedMotion> m_menuGrowth;  // from m_menuFrom to m_menuTo after a change of page
    QSize m_menuFrom, m_menuTo;
    bool m_effectsPage = false;
    bool m_closing = false;
    double m_radius = 16;
    double m_scale = 1;
    ScaleEffect* m_scaleEffect = nullptr;
    std::unique_ptr<verrin::OuterShadowPainter> m_capsuleShadow, m_menuShadow;
};

// Opens the popover over the navigator nearest `context`; completes once it has closed.
Future<QVariant> showMessagePopover(QWidget* context, PopoverContent content);

}  // namespace velan
