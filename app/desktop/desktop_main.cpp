#include "desktop/desktop_main.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace velan {

int desktopMain(BinaryMessenger* messenger, QWidget* root)
{
    Q_UNUSED(messenger);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Velan Zududaviv"), root);
    label->setObjectName(QStringLiteral("placeholder"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return 0;
}

}  // namespace velan
