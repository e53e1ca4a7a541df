#pragma once
// The frame of nearly every screen: the header (back arrow, title, actions) of a
// fixed height, an optional banner above it, the body and an optional bottom bar.
// Three scopes set by the app shell tell a page where it stands: `PaneRoot`
// (shown in the wide pane beside the list), `HeaderCover` (the side column's
// headers are covered by a pane page) and `HeaderColumn` (the side column's
// geometry). `HeaderEnd` marks the lower edge of a header and counts its moves.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <limits>

class QVBoxLayout;
class QHBoxLayout;

namespace velan {

class ClampedText;
class IconTap;
class ScopeValue;

class PaneRoot {
public:
    // Places the scope on `host` (or updates it).
    static void place(QWidget* host, bool beside);
    // The nearest flag; false without one. `reader` becomes a dependant.
    static bool beside(QWidget* reader);
};

class HeaderCover {
public:
    static void place(QWidget* host, bool covered);
    static bool of(QWidget* reader);
};

class HeaderColumn {
public:
    static constexpr double unbounded = std::numeric_limits<double>::infinity();
    // Dependants are told again when either number changes.
    static void place(QWidget* host, double left, double width);
};

// The app-wide count of header moves, raised after the frame of each announcement.
class HeaderEndCounter : public QObject {
    Q_OBJECT
public:
    int value() const { return m_value; }

Q_SIGNALS:
    void changed(int value);

private:
    friend class HeaderEnd;
    void raise();
    int m_value = 0;
};

// An invisible mark at the lower edge of a header: zero high, as wide as it is let be.
class HeaderEnd : public QWidget {
    Q_OBJECT
public:
    explicit HeaderEnd(QWidget* parent = nullptr);
    ~HeaderEnd() override;

    static HeaderEndCounter& changed();
    // The live marks, in the order they were made.
    static QList<HeaderEnd*> marks();

    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announce();
    void readDependencies();
    void checkPosition();

    QPointer<QObject> m_route;
    bool m_read = false;
    bool m_hasY = false;
    int m_lastY = 0;
    QPointer<QWidget> m_watched;
};

class VelanPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QWidget* heading = nullptr;   // shown instead of the title text
        QWidget* body = nullptr;
        bool back = false;
        QList<QWidget*> actions{};
        QWidget* bottom = nullptr;
        QWidget* banner = nullptr;    // the update banner, above the header
    };

    explicit VelanPage(Options options, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setBanner(QWidget* banner);
    void setBottom(QWidget* bottom);
    void setActions(const QList<QWidget*>& actions);
    // Whether the header offers the back arrow (never beside the list, whatever this says).
    void setBack(bool back);

    const Options& options() const { return m_options; }
    QWidget* header() const { return m_header; }
    // The back arrow, or null while none shows.
    IconTap* backArrow() const;
    ClampedText* titleText() const { return m_title; }
    HeaderEnd* headerEnd() const { return m_end; }
    QWidget* bottomBand() const { return m_band; }

    // How far the bottom bar is lifted: the keyboard's inset when it shows, else the safe area's.
    static double bottomLift(double keyboardInset, double safeBottom);

private:
    void restyle();

    Options m_options;
    QVBoxLayout* m_column;
    QWidget* m_top;
    QWidget* m_bannerSlot;
    QWidget* m_header;
    QHBoxLayout* m_row;
    IconTap* m_back;
    ClampedText* m_title;
    HeaderEnd* m_end;
    QWidget* m_bodySlot;
    QWidget* m_bottomSlot;
    QWidget* m_band;
};

}  // namespace velan
