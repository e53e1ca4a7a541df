#pragma once
// What runs inside a settings pane: the body that builds its sections two a frame
// (all at once when the pane was opened to find a setting), the rise-in of
// sections, callouts and empty states, and the search marks: every section and
// row registers its label with the pane's finder, and the pane scrolls a found
// one into view and makes it glow.

#include "motion/motion.h"
#include "tokens/tokens.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace velan {

class SettingsFindableMark;
class SettingsFinder;

// One registered label and the mark it came from.
class FoundSetting {
public:
    FoundSetting(QString label, SettingsFindableMark* mark) : m_label(std::move(label)), m_mark(mark) {}

    const QString& label() const { return m_label; }
    // The mark's place in the view tree, to scroll to; null once it is gone.
    QWidget* place() const;
    // Plays the highlight on the mark.
    void light() const;

private:
    QString m_label;  // folded and trimmed
    QPointer<SettingsFindableMark> m_mark;
};

class SettingsFinder : public QObject {
    Q_OBJECT
public:
    explicit SettingsFinder(QObject* parent = nullptr) : QObject(parent) {}

    // The first entry whose label equals the folded, trimmed text and whose mark is still there.
    std::shared_ptr<FoundSetting> find(const QString& text) const;
    // In registration order.
    const QList<std::shared_ptr<FoundSetting>>& entries() const { return m_entries; }

    void add(std::shared_ptr<FoundSetting> entry);
    void remove(const std::shared_ptr<FoundSetting>& entry);

private:
    QList<std::shared_ptr<FoundSetting>> m_entries;
};

// The scope a pane's owner places above its body: the finder, whether the pane
// was opened to find a label, and that label.
class SettingsPaneScope : public QObject {
    Q_OBJECT
public:
    SettingsPaneScope(QWidget* host, SettingsFinder* finder, bool seeking, std::optional<QString> seek);
    ~SettingsPaneScope() override;

    QWidget* host() const { return m_host; }
    SettingsFinder* finder() const { return m_finder; }
    bool seeking() const { return m_seeking; }
    const std::optional<QString>& seek() const { return m_seek; }
    // Dependants hear of a change of finder or of the label sought.
    void set(SettingsFinder* finder, bool seeking, std::optional<QString> seek);

    // The nearest scope, or null; `reader` becomes a dependant.
    static SettingsPaneScope* maybeOf(QWidget* reader);
    // The same without depending on it.
    static SettingsPaneScope* nearest(const QWidget* widget);

private:
    QWidget* m_host;
    QPointer<SettingsFinder> m_finder;
    bool m_seeking;
    std::optional<QString> m_seek;
    class ScopeValue* m_value;
};

// The number of a pane body's child, counted from 2, for the child's stagger; none outside a body.
std::optional<int> panePosition(QWidget* reader);
// The stagger step a section takes at a body position.
int riseIndexFor(std::optional<int> position);

// Fades its child in and lifts it into place: index × 40 ms of delay, then 360 ms.
class SettingsRise : public QWidget {
    Q_OBJECT
public:
    explicit SettingsRise(QWidget* child, QWidget* parent = nullptr);

    // Sets the rise up once: later calls do nothing. Until then the child stands at rest.
    void start(int index);
    bool started() const { return m_started; }
    int index() const { return m_index; }
    // The eased value, 0 to 1: the child's opacity.
    double visible() const;
    // How far the child stands below its place.
    double offset() const;
    QWidget* child() const { return m_child; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    QPointer<QWidget> m_child;
    bool m_started = false;
    int m_index = 0;
    verrin::TimedMotion m_value{1};  // linear over delay and rise
    double m_delay = 0;              // the part of the run that waits
    verrin::Curve m_ease;
};

// Registers `label` with the finder of the pane around it and lights up when found.
class SettingsFindableMark : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 lightMs = 1600;

    SettingsFindableMark(std::optional<QString> label, QWidget* child, QWidget* parent = nullptr);
    ~SettingsFindableMark() override;

    void setLabel(std::optional<QString> label);
    const std::optional<QString>& label() const { return m_label; }
    const std::shared_ptr<FoundSetting>& entry() const { return m_entry; }
    QWidget* child() const { return m_child; }

    void light();
    bool isLit() const { return m_lit.isAnimating(); }
    // The highlight's strength in percent now; 0 when not lit.
    double percent() const;
    // The highlight's colour text at a strength, as the scope evaluates it.
    static QString washText(double percent);
    // P at progress v, when animations run.
    static double percentAt(double v, const verrin::Curve& easeOut);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void enroll();
    void withdraw();

    std::optional<QString> m_label;
    QPointer<QWidget> m_child;
    QPointer<SettingsFinder> m_finder;
    std::shared_ptr<FoundSetting> m_entry;
    verrin::TimedMotion m_lit{0};
    bool m_reduced = false;
    verrin::Curve m_easeOut;
    double m_radius = 12;
};

// Lays a pane's children out in a column, building two more each frame, unless
// the pane seeks a label (then all at once). Children are given as builders, so
// a long pane costs nothing until its turn comes.
class PaneBody : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    explicit PaneBody(QList<Builder> children, QWidget* parent = nullptr);

    // The new list keeps what was built of the positions it still has.
    void setChildren(QList<Builder> children);
    int builtCount() const { return m_built; }
    int shownCount() const;
    // The child built at a position, or null.
    QWidget* childAt(int position) const;

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    void restyle(const verrin::Tokens& tokens);

    QList<Builder> m_builders;
    QList<QWidget*> m_slots;  // the position markers around built children
    int m_built = 0;
    bool m_pending = false;
    bool m_placed = false;
};

// What a pane's owner does when it opens seeking a label: two frames later it
// finds the label and, when found while the pane is still there, scrolls its place
// into view (a quarter down the viewport, 320 ms, ease-out cubic) and lights it.
void seekSetting(QScrollArea* scroll, SettingsFinder* finder, const QString& seek);

// Scrolls `scroll` so that `place` sits at `alignment` of the viewport, over `ms`.
void scrollIntoView(QScrollArea* scroll, QWidget* place, double alignment, qint64 ms);

}  // namespace velan
