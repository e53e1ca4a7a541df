#pragma once
// The phone's side of pairing a computer, shown only on the phone build: the
// pane that lists the paired computers and manages them, and the screen that
// reads a computer's offer, shows the six digits to compare and lets the user
// choose how the two connect. Every step is one phone operation; the screens
// only follow what the phone's pairing service answers.

#include "core/model.h"
#include "settings/kit/settings_sections.h"
#include "velan/broadcast.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace verrin {
class VerrinTextController;
}  // namespace verrin

namespace velan {

class ConnectionChoice;
class Timer;

// "Connected over the local network", "Not seen yet", "Last seen 5 minutes ago"…
QString computerLine(const Computer& computer);
// How long ago, in words: "just now", "59 minutes ago", "an hour ago", "3 hours ago", then the date.
QString ago(const std::optional<QDateTime>& time);

// The "computers" section's pane.
SettingsPane computersPane(QWidget* context, SettingsModel& model);
// The choice sheet of one paired computer.
void manageComputer(QWidget* context, const Computer& computer, SettingsModel* model);

class PairComputerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kReadEveryMs = 5000;
    static const QString kNotACode;  // "That link isn't a Velan Zududaviv pairing code."

    // `offer`: a computer's offer given when opened (none from the pane).
    explicit PairComputerScreen(std::optional<QString> offer = std::nullopt, QWidget* parent = nullptr);
    ~PairComputerScreen() override;

    // "start", "question", "waiting", "code", "done" or "failed".
    QString step() const;
    const PairingState& state() const { return m_state; }
    const std::optional<QString>& error() const { return m_error; }
    bool pasteShown() const { return m_pasteShown; }
    verrin::VerrinTextController* pasteText() const { return m_paste; }

private:
    void read();
    void scan();
    void paste();
    void begin(const QString& text);
    void mode(const QString& mode);
    void confirm();
    void noMatch();
    void again();
    void close();
    // Runs a phone call; once it answers, `then` runs while the screen is still there.
    void after(std::function<QCoro::Task<>()> call, const char* what, std::function<void(PairComputerScreen&)> then);
    void show();
    QString shape() const;

    std::optional<QString> m_offer;
    PairingState m_state;
    Subscription m_changes;
    Timer* m_timer;
    verrin::VerrinTextController* m_paste;
    bool m_pasteShown = false;
    std::optional<QString> m_error;
    std::optional<QString> m_offerName;
    bool m_offerHandled = false;

    QVBoxLayout* m_column;
    QWidget* m_step = nullptr;
    QString m_shape;
    QPointer<ConnectionChoice> m_choice;
};

}  // namespace velan
