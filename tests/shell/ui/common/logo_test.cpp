// The logo tile holds the product's mark.

#include "shell/ui/common/logo.h"
#include "ui/shell_fixture.h"

#include <QHBoxLayout>

using namespace velan;

namespace {

class LogoTest : public test::ShellFixture {
protected:
    LogoTest() { row = new QHBoxLayout(window.get()); }

    QHBoxLayout* row;
};

TEST_F(LogoTest, TheLogoHoldsTheMark)
{
    // The mark comes at the size it is drawn, on the device's pixels.
    const QImage mark = VelanLogo::mark(28, 2);
    EXPECT_EQ(mark.size(), QSize(56, 56));
    EXPECT_EQ(mark.devicePixelRatio(), 2);
    auto* logo = new VelanLogo();
    row->addWidget(logo);
    show();
    EXPECT_EQ(logo->width(), int(tokens()->lenOf(QStringLiteral("2.75rem"))));
    const QImage image = logo->grab().toImage();
    const double ratio = image.devicePixelRatio();
    // A black tile with a light mark in its middle.
    EXPECT_EQ(image.pixelColor(int(8 * ratio), int(22 * ratio)), QColor(Qt::black));
    int light = 0;
    for (int y = int(14 * ratio); y < int(30 * ratio); ++y)
        for (int x = int(14 * ratio); x < int(30 * ratio); ++x) light += image.pixelColor(x, y).lightness() > 128;
    EXPECT_GT(light, 10);
}

}  // namespace
