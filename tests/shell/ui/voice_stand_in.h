#pragma once
// A voice controller as the shell sees one: it changes, and it has notices.

#include <QObject>
#include <QString>

namespace velan::test {

class VoiceStandIn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
    void notice(const QString& text);
};

}  // namespace velan::test
