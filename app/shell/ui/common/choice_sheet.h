#pragma once
// The bottom choice sheet: a card at the bottom centre of the window with an
// optional title, an optional header view and one row per choice, opened over
// the whole window by `showChoices`.

#include "components/pressable.h"
#include "shell/art/lucide_icon.h"
#include "velan/future.h"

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

// Opens the choice sheet over the whole window (on the root navigator); the future
// completes once the sheet has been closed, by a row or otherwise.
Future<QVariant> showChoices(QWidget* context, QList<Choice> choices, std::optional<QString> title,
                             QWidget* header = nullptr);

class ChoiceSheet : public QWidget {
    Q_OBJECT
public:
    ChoiceSheet(QList<Choice> choices, std::optional<QString> title, QWidget* header, QWidget* parent = nullptr);

    QWidget* card() const { return m_card; }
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

    QList<Choice> m_choices;
    QWidget* m_card;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    ClampedText* m_title = nullptr;
    QWidget* m_titleBox = nullptr;
    QWidget* m_header = nullptr;
    QList<verrin::VerrinPressable*> m_rows;
    QColor m_paper;
    double m_radius = 20;
    double m_side = 12;
    double m_bottom = 12;
    double m_maxWidth = 480;
    double m_spare = 32;
    double m_safeTop = 0;
    double m_safeBottom = 0;
    bool m_placing = false;
};

}  // namespace velan
