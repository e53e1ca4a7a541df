#include "plugins/embed_card.h"

namespace velan {

std::optional<QString> embedGlyph(const QString&)
{
    return std::nullopt;
}

}  // namespace velan
