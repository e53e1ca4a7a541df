#include "shell/ui/common/toast.h"

#include <QLabel>

namespace velan {

namespace {

QLabel* toastMessage(const QString& text)
{
    // No style of its own: the card gives it its font and colour.
    auto* message = new QLabel(text);
    message->setWordWrap(true);
    return message;
}

}  // namespace

void toast(QWidget* context, const QString& text, verrin::VerrinToastTone tone,
           std::optional<verrin::VerrinToastAction> action)
{
    verrin::VerrinToast::of(context).toast(toastMessage(text), tone, std::move(action));
}

void toast(const verrin::VerrinToastController& controller, const QString& text, verrin::VerrinToastTone tone)
{
    if (controller.provider()) controller.toast(toastMessage(text), tone);
}

}  // namespace velan
