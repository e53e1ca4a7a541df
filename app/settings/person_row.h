#pragma once
// A person in a pickable list: the avatar, the name (or the address) over a
// quiet second line, and a mark at the end. The contacts and new-group screens
// list people with it.

#include "components/pressable.h"
#include "core/model.h"

#include <QColor>
#include <functional>
#include <optional>

namespace velan {

class Avatar;
class ClampedText;

class PersonRow : public verrin::VerrinPressable {
    Q_OBJECT
public:
    struct Options {
        Person person;
        QString first;                  // the name, or the address without one
        std::optional<QString> second;  // none: one line
        QWidget* trailing = nullptr;    // the mark at the end
        QString label;                  // what assistive tools read
        std::function<void()> onTap;
    };

    explicit PersonRow(Options options, QWidget* parent = nullptr);

    const Person& person() const { return m_person; }
    ClampedText* firstLine() const { return m_first; }
    // Null without a second line.
    ClampedText* secondLine() const { return m_second; }
    QWidget* trailing() const { return m_trailing; }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    Person m_person;
    Avatar* m_avatar;
    ClampedText* m_first;
    ClampedText* m_second = nullptr;
    QWidget* m_trailing;
    QColor m_lit;
};

}  // namespace velan
