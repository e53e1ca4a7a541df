#pragma once
// The composer's own emoji panel, for a computer without a system palette: a
// search field over every emoji Unicode lists, grouped as Unicode groups them
// and found by their names, drawn with the emoji set the user chose. The grid
// is painted and laid out as rows of arithmetic, only the rows near the
// viewport drawn; assistive tools read each emoji by its name.
//
//     auto* panel = new EmojiPanel(box);
//     connect(panel, &EmojiPanel::picked, field, [field](const QString& e) { field->insertPlainText(e); });
//     connect(panel, &EmojiPanel::closeWanted, ...);   // Escape

#include <QAbstractScrollArea>
#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

namespace verrin {
class VerrinSearchField;
}

namespace velan {

// The emoji, a grid under group headings; one current emoji that the keys move.
class EmojiGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit EmojiGrid(QWidget* parent = nullptr);

    // Keeps the emoji whose names hold the folded query; an empty one keeps all, under their groups.
    void setQuery(const QString& query);
    // The emoji shown, in order, as indexes into emojiEntries().
    int count() const { return int(m_shown.size()); }
    int entryAt(int index) const { return m_shown.at(size_t(index)); }
    QString textAt(int index) const;
    QString nameAt(int index) const;
    // The position of an entry among those shown; -1 when it is not shown.
    int indexOfEntry(int entry) const;
    // The cell of a shown emoji, in the viewport's coordinates.
    QRectF cellRect(int index) const;
    int columns() const { return m_columns; }
    // The emoji the keys move and Return picks; -1 when none is shown.
    int current() const { return m_current; }
    void setCurrent(int index);
    // Picks a shown emoji, as a click or Return does.
    void activate(int index);
    // How many cells were drawn by the last paint (the rows near the viewport only).
    int paintedCells() const { return m_painted; }

Q_SIGNALS:
    void picked(const QString& emoji);
    void currentChanged(int index);
    void closeWanted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A row of the grid: a group's heading, or up to `columns` cells of shown emoji.
    struct Row {
        double top = 0;
        int heading = -1;  // the group named; -1 for a row of cells
        int first = 0;     // the first shown emoji of a row of cells
        int count = 0;
    };
    void relayout();
    int rowAt(double y) const;
    int rowOf(int index) const;
    int indexAt(const QPointF& point) const;
    void reveal(int index);
    void step(int rows);
    const QPixmap& glyph(int entry);

    std::vector<int> m_shown;
    std::vector<int> m_positions;  // per entry: its place among the shown, or -1
    bool m_grouped = true;
    std::vector<Row> m_rows;
    double m_height = 0;
    int m_columns = 1;
    int m_current = -1;
    int m_hover = -1;
    int m_pressed = -1;
    int m_painted = 0;
    double m_cell = 36;
    double m_heading = 28;
    double m_inset = 6;
    QFont m_emojiFont;
    QFont m_headingFont;
    QColor m_ink, m_ink3, m_paper2, m_paper3, m_ring;
    QCache<int, QPixmap> m_glyphs;
    qreal m_glyphRatio = 0;
};

// The panel: its search field over the grid, on the paper of floating panels.
class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPanel(QWidget* parent = nullptr);

    verrin::VerrinSearchField* search() const { return m_search; }
    EmojiGrid* grid() const { return m_grid; }
    QSize sizeHint() const override;
    // Gives the keys to the search field, as the panel opens.
    void focusSearch();

Q_SIGNALS:
    void picked(const QString& emoji);
    void closeWanted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    verrin::VerrinSearchField* m_search;
    EmojiGrid* m_grid;
    QSize m_size{352, 368};
    QColor m_paper, m_rule;
    double m_radius = 12;
};

// Lets assistive tools find the grid's interface; the first grid installs it.
void installEmojiGridAccess();

}  // namespace velan
