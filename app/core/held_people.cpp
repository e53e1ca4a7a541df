/*
 * Expands the flat address and name list into the maps that readers of a conversation expect, and
 * finds such a list inside a QVariant without copying it.
 */
#include "core/held_people.h"

#include <QVariantMap>

namespace velan {

QVariantList HeldPeople::maps() const
{
    static const QString addressKey = QStringLiteral("address");
    static const QString nameKey = QStringLiteral("name");
    QVariantList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        QVariantMap person{{addressKey, address(i)}};
        if (!name(i).isNull()) person.insert(nameKey, name(i));
        out.append(person);
    }
    return out;
}

// The pointer aims into `value`, so it holds only while `value` lives unchanged.
const HeldPeople* HeldPeople::in(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<HeldPeople>() ? static_cast<const HeldPeople*>(value.constData())
                                                                 : nullptr;
}

}  // namespace velan
