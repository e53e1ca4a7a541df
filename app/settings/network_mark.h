#pragma once
// The small mark of a network whose accounts can be linked: the network's own
// logo in its colour, or its letter where there is no logo.

#include "core/me/me.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace velan {

// Fills a logo's path, drawn on a 24-unit square, scaled to the size it is given.
class LogoPainter {
public:
    LogoPainter(QString path, QColor color) : m_path(std::move(path)), m_color(color) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const LogoPainter& old) const { return old.m_path != m_path || old.m_color != m_color; }
    const QString& path() const { return m_path; }
    const QColor& color() const { return m_color; }

private:
    QString m_path;
    QColor m_color;
};

// The logo path of a network id, none for an id without one.
std::optional<QString> networkLogo(const QString& id);
// The brand colour of a network id, none where the ink colour stands.
std::optional<QColor> networkColor(const QString& id);

class NetworkMark : public QWidget {
    Q_OBJECT
public:
    explicit NetworkMark(const Network& network, QWidget* parent = nullptr);

    const Network& network() const { return m_network; }
    // The logo's painter; none while the letter is drawn.
    const std::optional<LogoPainter>& logo() const { return m_logo; }
    QSize sizeHint() const override { return {18, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle(const QColor& ink);

    Network m_network;
    QColor m_ink;
    std::optional<LogoPainter> m_logo;
};

}  // namespace velan
