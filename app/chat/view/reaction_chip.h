#pragma once
// The reactions under a bubble as one small chip, and the row of quick
// reactions the message's sheet opens with.

#include "core/reactions.h"
#include "components/pressable.h"
#include "motion/motion.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace velan {

// What the chip shows: the first four distinct emoji, the total when some
// emoji came more than once, and what it says to a screen reader.
struct ReactionChipText {
    QString emoji;             // joined by single spaces
    std::optional<int> count;  // shown after the emoji
    QString label;             // "4 reactions: ❤️ 👍"

    static ReactionChipText of(const QList<Reaction>& reactions);
};

// The quick reactions, in the order they are offered.
const QStringList& quickReactions();

// The quick reactions as a row of round buttons that scrolls sideways when
// narrower than its content (a vertical wheel scrolls it sideways too); mine are
// ringed and a press takes them back. Each is a button of its own: Tab reaches
// the row, Left and Right (Home, End) step along it, Enter or Space presses, and
// the button stepped on scrolls into view. The message's sheet opens with it
// (`sheet`), the popover holds it in its capsule (`capsule`).
class ReactionRow : public QWidget {
    Q_OBJECT
public:
    enum class Shape { sheet, capsule };

    // All the quick reactions, in the sheet's measures.
    explicit ReactionRow(QSet<QString> mine, QWidget* parent = nullptr);
    ReactionRow(QStringList reactions, QSet<QString> mine, Shape shape, QWidget* parent = nullptr);
    ~ReactionRow() override;

    const QStringList& reactions() const { return m_reactions; }
    void setMine(const QSet<QString>& mine);
    const QSet<QString>& mine() const { return m_mine; }
    // "React " or "Remove " and the emoji.
    QString labelOf(int index) const;
    // The circle of a reaction, in this widget's coordinates as scrolled.
    QRectF circleOf(int index) const;
    bool ringed(int index) const { return m_mine.contains(m_reactions.value(index)); }
    // The button of a reaction.
    verrin::VerrinPressable* button(int index) const;
    // How far the row is scrolled sideways.
    double offset() const { return m_offset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void chosen(const QString& emoji);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Button;
    struct Measures {
        double side = 44, gap = 4, ends = 12, above = 12, below = 4, emoji = 21.6;
        QColor fill, chosenFill, ring, focus;
    };
    double contentWidth() const;
    void scrollTo(double offset);
    void place();

    QStringList m_reactions;
    QSet<QString> m_mine;
    Shape m_shape;
    Measures m_m;
    double m_offset = 0;
    QList<Button*> m_buttons;
};

}  // namespace velan
