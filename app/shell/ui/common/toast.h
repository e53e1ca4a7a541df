#pragma once
// The app's toast: a text shown by the kit's toast provider.

#include "components/toast.h"

#include <QString>
#include <optional>

class QWidget;

namespace velan {

// Shows `text` as a toast of the provider above `context`. Fails with the kit's
// error where there is none.
void toast(QWidget* context, const QString& text, verrin::VerrinToastTone tone = verrin::VerrinToastTone::neutral,
           std::optional<verrin::VerrinToastAction> action = std::nullopt);
// The same through a provider's controller, which a screen may keep to toast after it has gone.
void toast(const verrin::VerrinToastController& controller, const QString& text,
           verrin::VerrinToastTone tone = verrin::VerrinToastTone::neutral);

}  // namespace velan
