#pragma once
// The app's logo tile: the product's mark on a black rounded square.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

namespace velan {

class VelanLogo : public QWidget {
    Q_OBJECT
public:
    explicit VelanLogo(std::optional<double> size = std::nullopt, QWidget* parent = nullptr);

    double logoSize() const;
    QSize sizeHint() const override;

    // The product's mark as an image asset, drawn `side` pixels wide on a device of pixel ratio `ratio`.
    static QImage mark(double side, double ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> m_size;
    double m_default = 44;
    QColor m_border;
};

}  // namespace velan
