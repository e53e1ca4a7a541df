#pragma once
// The bottom choice sheet: a card at the bottom centre of the window with an
// optional title, an optional header view and one row per choice, opened over
// the whole window by `showChoices`. Other bottom sheets stand their card the
// same way (`SheetCard`, `SheetPlacement`).

#include "components/pressable.h"
#include "shell/art/lucide_icon.h"
#include "shell/ui/navigator.h"
#include "velan/future.h"

#include <QPainterPath>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace velan {

class ClampedText;

// One row of a choice sheet; the action runs after the sheet has closed.
struct Choice {
    QString label;
    const LucideIcon* icon = nullptr;
    std::function<void()> action;
    bool danger = false;
};

// Timings of the sheet.
inline constexpr qint64 kSheetEnterMs = 220;
inline constexpr qint64 kSheetExitMs = 180;

// How a sheet comes and goes over the whole window: over a dimmed barrier that a tap
// dismisses, rising from below by the sheet's own travel (`travel` of the shown page).
RouteOptions sheetRouteOptions(QString name, std::function<double(const QWidget* page)> travel);

// Opens the choice sheet over the whole window (on the root navigator); the future
// completes once the sheet has been closed, by a row or otherwise.
Future<QVariant> showChoices(QWidget* context, QList<Choice> choices, std::optional<QString> title,
                             QWidget* header = nullptr);
// The same sheet as the menu of what it was opened from (a row's, a message's, a button's
// options): assistive tools meet a menu of items, and Up and Down move between them. A sheet that
// asks a question or picks a value is a dialog (`showChoices`).
Future<QVariant> showMenu(QWidget* context, QList<Choice> choices, std::optional<QString> title,
                          QWidget* header = nullptr);

// What a choice sheet is to assistive tools.
enum class SheetRole { dialog, menu };

// The card of a bottom sheet: its paper with rounded corners.
class SheetCard : public QWidget {
    Q_OBJECT
public:
    explicit SheetCard(QWidget* sheet);

    // The card's outline; what lies inside keeps to it.
    QPainterPath shape() const;
    void setLook(QColor paper, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_paper;
    double m_radius = 20;
};

// Where a bottom sheet's card stands: at the bottom centre, at most 30rem wide and at
// most the sheet's height less the safe-area insets and spacing step 8, with side
// margins of step 3 and a bottom margin of step 3 plus the bottom inset.
struct SheetPlacement {
    double side = 12;
    double bottom = 12;
    double maxWidth = 480;
    double spare = 32;
    double safeTop = 0;
    double safeBottom = 0;

    void read(const verrin::Tokens& tokens);
    double maxCardHeight(double sheetHeight) const;
    // How far the card travels in and out: its height and the margin under it.
    double travel(double cardHeight) const { return cardHeight + bottom + safeBottom; }
    // Fits `content`, the scroller's widget, to the card's width, and places the card
    // as high as the content wants within its limit, with the scroller filling it.
    void place(const QWidget* sheet, QWidget* card, QScrollArea* scroll, QWidget* content) const;
};

// A scroller filling `card` that shows `content` (laid out already) on the card's paper.
QScrollArea* sheetScroller(SheetCard* card, QWidget* content);

class ChoiceSheet : public QWidget {
    Q_OBJECT
public:
    ChoiceSheet(QList<Choice> choices, std::optional<QString> title, QWidget* header, QWidget* parent = nullptr,
                SheetRole role = SheetRole::dialog);

    SheetRole role() const { return m_role; }

    SheetCard* card() const { return m_card; }
    ClampedText* title() const { return m_title; }
    QScrollArea* scroller() const { return m_scroll; }
    QList<verrin::VerrinPressable*> rows() const { return m_rows; }
    // How far the sheet travels in and out: its card and the margin under it.
    double travel() const;
    // The card's largest height in this window.
    double maxCardHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ChoiceRow;
    void restyle(const verrin::Tokens& tokens);
    void place();
    void choose(const Choice& choice);
    // Moves the focus `by` rows from `row`, round the ends; false when it is not a row of this sheet.
    bool moveFocus(const QWidget* row, qsizetype by);

    QList<Choice> m_choices;
    SheetRole m_role;
    SheetCard* m_card;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    ClampedText* m_title = nullptr;
    QWidget* m_titleBox = nullptr;
    QWidget* m_header = nullptr;
    QList<verrin::VerrinPressable*> m_rows;
    SheetPlacement m_placement;
    bool m_placing = false;
};

}  // namespace velan
