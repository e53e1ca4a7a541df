#include "shell/ui/common/toast.h"

#include <QLabel>

namespace velan {

void toast(QWidget* context, const QString& text, verrin::VerrinToastTone tone,
           std::optional<verrin::VerrinToastAction> action)
{
    const verrin::VerrinToastController controller = verrin::VerrinToast::of(context);
    // No style of its own: the card gives it its font and colour.
    auto* message = new QLabel(text);
    message->setWordWrap(true);
    controller.toast(message, tone, std::move(action));
}

}  // namespace velan
