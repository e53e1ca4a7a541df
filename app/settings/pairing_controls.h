#pragma once
// The small controls that both sides of a pairing are built from: the table of
// connection modes, the short form of a relay address, the card in which the
// user picks a mode, the large display of the six-digit comparison code and the
// full-width button of every pairing step. They keep no state: the host passes
// values in and hears the user's choice through a callback.

#include "components/pressable.h"
#include "motion/motion.h"
#include "settings/kit/settings_rows.h"
#include "shell/art/lucide_icon.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace verrin {
class TextView;
}  // namespace verrin

namespace velan {

class Pick;

struct ConnectionMode {
    QString id;
    QString label;
    QString description;
    const LucideIcon* icon;

    // Both, local, relay, in this order; the first is the fallback of an unknown id.
    static const QList<ConnectionMode>& all();
};

// The label of the mode whose id equals `mode` exactly; "Local network, then relay" for any other.
QString connectionLabel(const QString& mode);

// The host of a relay address for texts, with ":" and the port when it states one
// (80 for "http" and 443 for "https" count as not stated); the trimmed text itself
// when it is not an address with a host.
QString relayHost(const QString& address);

// The full-width button of the pairing steps, primary (filled with ink) or secondary (outlined).
class PairButton : public verrin::VerrinPressable {
    Q_OBJECT
public:
    static constexpr qint64 kPressMs = 120;
    static constexpr double kPressedScale = 0.98;

    PairButton(QString label, const LucideIcon& icon, std::function<void()> onPress, bool secondary = false,
               QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const LucideIcon& icon() const { return *m_icon; }
    // New words and icon on the same button.
    void setContent(const QString& label, const LucideIcon& icon);
    bool isSecondary() const { return m_secondary; }
    // The scale the button is drawn at now.
    double drawnScale() const { return m_press.value(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    void restyle(const verrin::Tokens& tokens);
    QRectF labelRect(double width) const;

    QString m_text;
    const LucideIcon* m_icon;
    bool m_secondary;
    verrin::TimedMotion m_press{1};
    QFont m_font;
    double m_minHeight = 48;
    double m_across = 16;
    double m_down = 8;
    double m_gap = 8;
    double m_radius = 12;
    double m_hairline = 1;
    double m_iconSize;
    QColor m_ink;
    QColor m_paper;
    QColor m_pressedFill;
    QColor m_border;
    verrin::VerrinFocusRing* m_ring;
};

// The comparison code in large digits, grouped three and three when it has six characters.
class PairingCode : public QWidget {
    Q_OBJECT
public:
    explicit PairingCode(QString code, QWidget* parent = nullptr);

    const QString& code() const { return m_code; }
    // What the box shows: "123 456" for six characters, any other code as it is.
    static QString grouped(const QString& code);
    // What a screen reader says: "The code is " and every character, one blank between two.
    static QString spoken(const QString& code);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle(const verrin::Tokens& tokens);

    QString m_code;
    QFont m_font;
    QColor m_ink;
    QColor m_paper;
    double m_radius = 12;
    double m_down = 20;
    double m_lineHeight = 50;
};

// The settings card in which the user picks a connection mode: one row per mode
// with a pick mark. Without a relay only "local" can be picked. Another mode or
// relay changes the rows and the caption where they stand.
class ConnectionChoice : public PaneSection {
    Q_OBJECT
public:
    static const QString kNoRelayReason;   // "There is no relay to use."
    static const QString kNoRelayCaption;  // "No relay address is set, so only the local network can be used."

    // `note`, when given, replaces the caption under the rows.
    ConnectionChoice(QString mode, std::function<void(const QString&)> onChange, QString relay, QString title,
                     QWidget* note = nullptr, QWidget* parent = nullptr);

    const QList<SettingRow*>& modeRows() const { return m_modeRows; }
    const QList<Pick*>& picks() const { return m_picks; }
    // The caption the card wrote itself; empty when the host gave a note.
    const QString& captionText() const { return m_captionText; }
    const QString& mode() const { return m_mode; }
    const QString& relay() const { return m_relay; }

    // The pick moves to `mode` (none is picked for an unknown one).
    void setMode(const QString& mode);
    // Which modes can be picked, and the caption, follow `relay`.
    void setRelay(const QString& relay);

    static QString captionFor(const QString& relay);

private:
    struct Built;
    ConnectionChoice(Built built, QWidget* parent);
    static Built build(const QString& mode, std::function<void(const QString&)> onChange, const QString& relay,
                       const QString& title, QWidget* note);

    QList<SettingRow*> m_modeRows;
    QList<Pick*> m_picks;
    QString m_captionText;
    QPointer<verrin::TextView> m_caption;  // null when the host gave a note
    QString m_mode;
    QString m_relay;
};

}  // namespace velan
