#pragma once
// The reactions under a bubble as one small chip, and the row of quick
// reactions the message's sheet opens with.

#include "core/reactions.h"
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

// The quick reactions as a row of round buttons; mine are ringed and a tap
// takes them back. Scrolls sideways when narrower than its content.
class ReactionRow : public QWidget {
    Q_OBJECT
public:
    explicit ReactionRow(QSet<QString> mine, QWidget* parent = nullptr);

    void setMine(const QSet<QString>& mine);
    const QSet<QString>& mine() const { return m_mine; }
    // "React " or "Remove " and the emoji.
    QString labelOf(int index) const;
    // The circle of a quick reaction, in this widget's coordinates.
    QRectF circleOf(int index) const;
    bool ringed(int index) const { return m_mine.contains(quickReactions().value(index)); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(const QString& emoji);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Measures {
        double side = 44, gap = 4, ends = 12, above = 12, below = 4, emoji = 21.6;
        QColor fill, chosenFill, ring;
    };
    int indexAt(const QPointF& point) const;
    double contentWidth() const;
    void scrollBy(double dx);

    QSet<QString> m_mine;
    Measures m_m;
    double m_offset = 0;
    int m_pressed = -1;
    verrin::TimedMotion m_grow;
};

}  // namespace velan
