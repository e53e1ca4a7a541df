#pragma once
// The bottom sheet of `showChoices`: a card at the bottom centre of the window
// with an optional title, an optional header view and one row per choice.

#include "components/pressable.h"
#include "shell/ui/common/navigation.h"

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace velan {

class ClampedText;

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
