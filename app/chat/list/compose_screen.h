#pragma once
// The new-message page: the user picks recipients from the phone's contacts or
// types a number or e-mail address, then goes on to the thread of exactly those
// addresses, with an optional body as its draft. Chips of the chosen people, the
// "To" field and the painted result list are built once and follow the state.
//
//     auto* page = new ComposeScreen(std::nullopt, {}, parent);   // the shell's compose screen

#include "core/model.h"
#include "shell/ui/common/page.h"
#include "velan/clock.h"

#include <QAbstractScrollArea>
#include <QList>
#include <optional>

class QPainter;

#include <qcoro/qcorotask.h>

namespace verrin {
class Tokens;
class VerrinFocusNode;
class VerrinInput;
class VerrinPressable;
class VerrinTextController;
}  // namespace verrin

namespace velan {

// Lets assistive tools find the chips' and the results' interfaces; the first page installs it.
void installComposeAccess();

// One row of the results: the person it adds and the line under the name.
struct ComposeRow {
    Person person;
    QString subtitle;
};

// The chosen recipients as painted chips that wrap; pressing one removes it.
class ComposeChips : public QWidget {
    Q_OBJECT
public:
    explicit ComposeChips(QWidget* parent = nullptr);

    void setPeople(const QList<Person>& people);
    int count() const { return int(m_people.size()); }
    QRectF chipRect(int index) const;
    // What readers hear for each chip.
    QStringList labels() const;
    // The chip the keys act on (Left and Right move it; Enter, Space, Delete or Backspace remove it); -1: none.
    int current() const { return m_current; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void removeWanted(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QList<QRectF> layoutFor(double width) const;
    void setCurrent(int index);
    void paintCurrent(QPainter& painter) const;
    QList<Person> m_people;
    int m_current = -1;
    QList<QRectF> m_rects;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    QFont m_font;
    QColor m_paper, m_ink, m_ink3;
};

// The painted result list.
class ComposeResults : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ComposeResults(QWidget* parent = nullptr);

    void setRows(const QList<ComposeRow>& rows);
    const QList<ComposeRow>& rows() const { return m_rows; }
    QRectF rowRect(int index) const;
    // The title and, when shown, the subtitle of a row.
    QStringList shownTexts(int index) const;
    // The row the keys act on; -1 before the keyboard reached one.
    int current() const { return m_current; }

Q_SIGNALS:
    void rowPressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void relayout();
    int rowAt(const QPoint& point) const;
    void setCurrent(int index);
    void paintCurrent(QPainter& painter) const;
    QList<ComposeRow> m_rows;
    int m_current = -1;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    double m_rowHeight = 60;
    int m_pressed = -1;
    QFont m_titleFont, m_subFont;
    QColor m_ink, m_ink3, m_pressedPaper;
};

class ComposeScreen : public VelanPage {
    Q_OBJECT
public:
    static constexpr qint64 kSearchPauseMs = 120;

    explicit ComposeScreen(std::optional<QString> body = std::nullopt, QList<Person> recipients = {},
                           QWidget* parent = nullptr);
    ~ComposeScreen() override;

    // Whether a text, trimmed, is a phone number as people type it or an e-mail address.
    static bool isAddress(const QString& text);
    bool typedNumber() const;

    const QList<Person>& recipients() const { return m_recipients; }
    // The rows shown: the typed address first when there is one, then the last answer.
    QList<ComposeRow> rows() const;
    bool canGoOn() const;
    const std::optional<QString>& body() const { return m_body; }

    // Searches for `text` once the field has been still for a moment.
    void search(const QString& text);
    void add(const Person& person);
    void removeAt(int index);
    // Enter in the field: adds a typed address, else goes on.
    void submit();
    // Goes on to the thread of the chosen recipients.
    QCoro::Task<> next();

    verrin::VerrinInput* field() const { return m_field; }
    QString text() const;
    void setText(const QString& text);
    ComposeChips* chips() const { return m_chips; }
    ComposeResults* results() const { return m_results; }
    verrin::VerrinPressable* nextButton() const { return m_next; }

    // Registers the page as the shell's new-message screen.
    static void registerScreen();

private:
    void changed();
    void syncField();
    QCoro::Task<> runSearch(QString text, int ask);

    std::optional<QString> m_body;
    QList<Person> m_recipients;
    QList<ComposeRow> m_found;
    verrin::VerrinTextController* m_controller;
    verrin::VerrinFocusNode* m_focus;
    verrin::VerrinInput* m_field;
    ComposeChips* m_chips;
    ComposeResults* m_results;
    verrin::VerrinPressable* m_next;
    Timer m_timer;
    QString m_pending;
    int m_asked = 0;  // the newest search; older answers are dropped
    bool m_hadRecipients = false;
};

}  // namespace velan
