#pragma once
// The pill the plugins put under a message and over the composer: an optional
// icon and a one-line label on the second paper, with a hairline border,
// darker while pressed. Quick actions, replies and the promise reminder use it.

#include "components/pressable.h"
#include "shell/art/lucide_icon.h"

#include <QString>
#include <functional>

namespace velan {

class AppIcon;
class ClampedText;

class PluginChip : public verrin::VerrinPressable {
    Q_OBJECT
public:
    struct Look {
        const LucideIcon* icon = nullptr;     // 14 pixels, stroke 2.2, "app-ink-2"
        QString size = QStringLiteral("xs");  // the label's font size token
        QString weight = QStringLiteral("semibold");
    };

    // `accessible` is what assistive tools read; the label when empty.
    PluginChip(const QString& label, Look look, std::function<void()> onPress, const QString& accessible = {},
               QWidget* parent = nullptr);

    QString text() const;
    ClampedText* labelText() const { return m_label; }
    AppIcon* icon() const { return m_icon; }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    Look m_look;
    AppIcon* m_icon = nullptr;
    ClampedText* m_label;
    QColor m_paper, m_pressed, m_rule;
};

}  // namespace velan
