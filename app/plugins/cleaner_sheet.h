#pragma once
// The cleaner's sheet: tick groups of the list, confirm, and watch their
// conversations deleted from the phone one by one. Just before each deletion the
// conversation is looked up again: one that has left the ticked groups, or has a
// newer message than when the sheet opened, is left as it was and counted so.

#include "components/pressable.h"
#include "motion/motion.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_slots.h"
#include "shell/ui/common/choice_sheet.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QScrollArea;
class QVBoxLayout;

namespace velan {

class AppIcon;
class ClampedText;

enum class CleanerStep { choose, confirm, deleting, done };

// The sheet's own button: a pill, danger red, quiet (hairline on the paper) or the accent.
class CleanerButton : public verrin::VerrinPressable {
    Q_OBJECT
public:
    enum class Tone { accent, danger, quiet };

    CleanerButton(QString label, Tone tone, QWidget* parent = nullptr);

    // None disables the button.
    void setAction(QString label, std::function<void()> action);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    QString m_text;
    Tone m_tone;
    QFont m_font;
    struct Colors {
        QColor paper, paper3, rule, ink, ink4, accent, onAccent;
    } m_colors;
    int m_padding = 16;
};

class CleanerSheet : public QWidget {
    Q_OBJECT
public:
    using Delete = std::function<QCoro::Task<>(qint64 thread)>;
    using Reload = std::function<QCoro::Task<>()>;
    using Listed = std::function<std::optional<ListedThread>(qint64 thread)>;

    // `groups` as the list had them when its header was built; `listed` tells where a
    // conversation is now.
    CleanerSheet(QList<ListGroup> groups, Delete remove, Reload reload, Listed listed, QWidget* parent = nullptr);
    ~CleanerSheet() override;

    CleanerStep step() const { return m_step; }
    const QSet<QString>& ticked() const { return m_ticked; }
    int deleted() const { return m_deleted; }
    int failed() const { return m_failed; }
    int leftAlone() const { return m_leftAlone; }
    int total() const { return m_total; }
    bool stopping() const { return m_stopping; }
    // The ticked groups' conversations, in the groups' order, each once.
    QList<qint64> chosen() const;

    // What the sheet shows now.
    QString titleText() const;
    QString bodyText() const;
    QString currentText() const;
    QString tallyText() const;
    double progress() const;  // the bar's target, 0 to 1
    double shownProgress() const { return m_bar.value(); }
    QList<CleanerButton*> buttons() const;  // of the step shown, in order
    QList<verrin::VerrinPressable*> rows() const { return m_rows; }
    SheetCard* card() const { return m_card; }
    QWidget* bar() const;

    // Ticks or unticks a group, as a press on its row does.
    void toggle(const QString& groupId);
    // "1 conversation", else "<n> conversations".
    static QString count(qint64 n);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Row;
    class Bar;
    struct Plan;
    // Deletes the plan's conversations one by one while the sheet is shown and not stopped.
    static QCoro::Task<> drive(QPointer<CleanerSheet> sheet, std::shared_ptr<const Plan> plan);

    void build();
    void restyle(const verrin::Tokens& tokens);
    void sync();
    void place();
    void setStep(CleanerStep step);
    void start();
    void close();
    // On its navigator and not on its way out.
    bool shown() const;

    QList<ListGroup> m_groups;
    Delete m_delete;
    Reload m_reload;
    Listed m_listed;
    // When each conversation's newest message was, as the sheet opened.
    QHash<qint64, std::optional<QDateTime>> m_seen;

    QSet<QString> m_ticked;
    CleanerStep m_step = CleanerStep::choose;
    int m_deleted = 0;
    int m_failed = 0;
    int m_leftAlone = 0;
    int m_total = 0;
    bool m_stopping = false;
    std::optional<QString> m_current;

    SheetCard* m_card = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    ClampedText* m_title = nullptr;
    ClampedText* m_body = nullptr;
    QWidget* m_rowsBox = nullptr;
    QList<verrin::VerrinPressable*> m_rows;
    ClampedText* m_currentLine = nullptr;
    Bar* m_barView = nullptr;
    ClampedText* m_tally = nullptr;
    QWidget* m_buttonsBox = nullptr;
    CleanerButton* m_first = nullptr;   // Cancel, Back or Stop
    CleanerButton* m_second = nullptr;  // Delete
    CleanerButton* m_done = nullptr;
    verrin::TimedMotion m_bar;
    verrin::MotionTiming m_barTiming;

    SheetPlacement m_placement;
    bool m_placing = false;
};

}  // namespace velan
