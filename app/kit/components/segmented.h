#pragma once
// Picks one of a few text values: a rounded track of equal segments with a raised
// thumb that springs to the selected one. For the keyboard and for readers it is a
// radio group: one tab stop, arrow keys that move and select. It shows the value
// it is given and reports a choice; the owner stores it and sets it back.

#include "components/pressable.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <vector>

class QPainter;

namespace verrin {

// What a segment draws in place of its label (an icon with a count); the label
// stays what readers hear.
class VerrinSegmentContent {
public:
    virtual ~VerrinSegmentContent() = default;
    // The box the content needs, centred in its segment.
    virtual QSizeF size() const = 0;
    // Paints into `box` in the segment's label colour `ink`.
    virtual void paint(QPainter& painter, const QRectF& box, const Color& ink) const = 0;
};

struct VerrinSegmentedOption {
    QString value;
    QString label;
    bool disabled = false;  // only chooses the tab stop; no screen sets it
    std::shared_ptr<const VerrinSegmentContent> content = nullptr;  // none: the label is drawn
    bool operator==(const VerrinSegmentedOption&) const = default;
};

enum class VerrinSegmentedSize { sm, md, lg };

class VerrinSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit VerrinSegmentedControl(QWidget* parent = nullptr);
    ~VerrinSegmentedControl() override;

    void setOptions(const QList<VerrinSegmentedOption>& options);
    void setValue(const QString& value);
    void setOnChanged(std::function<void(const QString&)> onChanged);
    void setSize(VerrinSegmentedSize size);
    void setSpring(Spring spring);
    void setLabel(const QString& label);

    const QList<VerrinSegmentedOption>& options() const { return m_options; }
    const QString& value() const { return m_value; }
    QString label() const { return m_label; }
    // The first option whose value is the control's value.
    std::optional<int> selectedIndex() const;
    // Where the thumb was last sent, and where it is drawn, in segment units.
    std::optional<int> shownIndex() const { return m_shown; }
    double thumbPosition() const;
    bool isThumbMoving() const { return m_progress.isAnimating(); }
    bool isThumbDrawn() const;
    // One pressable per option, in order; the tab stop is the one Tab reaches.
    const QList<VerrinPressable*>& segments() const { return m_segments; }
    int tabStop() const;
    QRectF segmentRect(int index) const;
    QRectF thumbRect() const;
    Color labelColor(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class SegmentButton;
    struct Metrics {
        double segmentHeight = 34;
        double padding = 4;
        double hairline = 1;
        double radius = 8;
        double horizontalPadding = 16;
        QString step = QStringLiteral("sm");
    };
    Metrics metrics() const;
    bool handleKey(int index, int key);
    void select(int index);
    void syncSegments();
    void syncThumb();
    // Label colours fade to the selection's; a hidden control takes them at once.
    void syncColours(bool animate);
    void layoutSegments();
    QFont labelFont(bool selected) const;
    QRectF labelBox(int index) const;

    QList<VerrinSegmentedOption> m_options;
    QString m_value;
    std::function<void(const QString&)> m_onChanged;
    VerrinSegmentedSize m_size = VerrinSegmentedSize::md;
    Spring m_spring = Spring::snappy;
    QString m_label;

    QList<VerrinPressable*> m_segments;
    std::vector<std::unique_ptr<ColorFade>> m_labelColours;
    std::optional<int> m_shown;
    double m_from = 0;
    double m_to = 0;
    SpringMotion m_progress{1};
};

}  // namespace verrin
