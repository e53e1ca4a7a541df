#pragma once
// The screen shown while no phone is paired or a pairing is under way. It walks
// the user through pairing: how the two connect and through which relay, the
// offer as a QR code and as text to copy, the six digits both sides compare, and
// a failed attempt. Every step is an operation of the phone link; the screen
// follows the link's current attempt and redraws whenever the link changes.
//
// Also here: `QrView`, the QR code of a text, and `linkLine`, the link's state
// in one line for the status line and the phone page.

#include "components/input.h"
#include "settings/pairing_controls.h"
#include "tokens/view/exact_lines.h"

#include <QBitArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace verrin {
class TextView;
}

namespace velan {

class PhoneLink;
class Timer;
struct PairingAttempt;

// "Your phone no longer has this pairing", "Connected over the local network",
// "Connected through the relay" or "Waiting for your phone".
QString linkLine(const PhoneLink& link);

// The modules of a QR symbol, row by row.
struct QrModules {
    int count = 0;  // modules per side; none when the text could not be encoded
    QBitArray dark;

    bool isDark(int row, int column) const { return dark.testBit(row * count + column); }
    bool operator==(const QrModules&) const = default;

    // Level M, the smallest version that holds the text, which goes in as UTF-8.
    static QrModules encode(const QString& text);
};

class QrView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuietModules = 4;
    static constexpr double kCornerRadius = 14;
    static constexpr double kOverlap = 0.3;

    QrView(QString text, double size, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setSide(double side);
    const QString& text() const { return m_text; }
    const QrModules& modules() const { return m_modules; }
    double side() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    double m_size;
    QrModules m_modules;
};

class PairWizard : public QWidget {
    Q_OBJECT
public:
    // `pairedForNow`: paired, but the pairing could not be stored and ends with the program.
    enum class Stage { choosing, showing, comparing, pairedForNow, failed };
    enum class RelayAnswer { unknown, yes, no };

    static const QString kDefaultRelay;
    static constexpr qint64 kProbeRestMs = 500;
    static constexpr qint64 kCopiedMs = 2000;

    // Needs a DeskScope above it, and a theme.
    explicit PairWizard(QWidget* parent = nullptr);
    ~PairWizard() override;

    // ---- what it shows now, for the shell and for tests
    Stage stage() const;
    const QString& mode() const { return m_mode; }
    RelayAnswer relayAnswer() const { return m_answer; }
    bool copied() const { return m_copied; }
    QString relayText() const;
    verrin::VerrinInput* relayField() const { return m_field; }
    ConnectionChoice* connectionChoice() const { return m_choice; }
    QrView* qrView() const { return m_qr; }
    // The action buttons of the stage, in their order.
    QList<PairButton*> buttons() const { return m_buttons; }
    // The note under the connection choice.
    QString choiceNote() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look;

    void setUp();
    void onLinkChanged();
    void restyle(const verrin::Tokens& tokens);
    void applyLook();
    void showCopied();
    std::shared_ptr<const PairingAttempt> attempt() const;
    QString stageKey() const;
    void rebuild(bool force = false);
    void refreshChoice();
    void place();

    QList<QWidget*> choosingParts();
    QList<QWidget*> showingParts(const PairingAttempt& attempt);
    QList<QWidget*> comparingParts(const PairingAttempt& attempt);
    QList<QWidget*> pairedForNowParts();
    QList<QWidget*> failedParts(const PairingAttempt& attempt);
    QWidget* titleBlock(const QString& title, const QString& explanation, bool mark);
    // A line of `text` beside a spinner that says what it waits for.
    QWidget* waitingRow(const QString& text, const QString& waitsFor);
    QWidget* textLine(const QString& text, bool small);
    ConnectionChoice* makeChoice();

    void probe();
    static QCoro::Task<> runProbe(QPointer<PairWizard> self, QString text);
    QCoro::Task<> save(QString key, QString value);
    QString saved(const QString& key, const QString& fallback, bool* found = nullptr) const;
    void showCode();
    static QCoro::Task<> saveAndBegin(QPointer<PairWizard> self, QString mode, QString relay);
    void showSaveFailure();
    void copyOffer(const QString& text);
    void forgetCopied();

    PhoneLink* m_link = nullptr;
    bool m_setUp = false;
    QString m_mode = QStringLiteral("both");
    verrin::VerrinTextController* m_relay = nullptr;
    RelayAnswer m_answer = RelayAnswer::unknown;
    Timer* m_probeTimer = nullptr;
    bool m_copied = false;
    bool m_saving = false;  // "Show the pairing code" waits for the relay and mode to be kept
    QString m_saveFailure;  // why they were not, until the next press
    QPointer<verrin::TextView> m_failureLine;
    QPointer<PairButton> m_showButton;
    QString m_copiedText;  // what this screen put on the clipboard, until the attempt ends
    std::unique_ptr<Look> m_look;

    QString m_stageKey;
    QWidget* m_list = nullptr;     // the scrolling part
    QWidget* m_content = nullptr;  // inside it
    QWidget* m_foot = nullptr;     // the buttons' column
    QList<PairButton*> m_buttons;
    // How each widget of the stage takes a new look, so a theme change restyles in place.
    QList<std::function<void(const Look&)>> m_restyle;
    QPointer<PairButton> m_copyButton;
    QPointer<verrin::VerrinInput> m_field;
    QPointer<ConnectionChoice> m_choice;
    // The choice's note.
    QPointer<verrin::TextView> m_note;
    QPointer<QrView> m_qr;
};

}  // namespace velan
