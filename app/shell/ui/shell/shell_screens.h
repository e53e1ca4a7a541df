#pragma once
// The screens the shell places: how each is built. Each screen's own code
// registers its builder here as the program starts; the shell asks for a screen
// each time it opens one, and opens nothing (saying so in its log) for a screen
// no one registered.
//
//     ShellScreens::current().thread = [](QWidget* parent, qint64 id, const QList<Person>& people,
//                                         const std::optional<QString>& draft) {
//         return new ThreadScreen(id, people, draft, parent);
//     };

#include "core/model.h"
#include "shell/ui/shell/voice_rows.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace velan {

struct ShellScreens {
    using Plain = std::function<QWidget*(QWidget* parent)>;

    // The conversation list: the side column's first page, and the archived list.
    std::function<QWidget*(QWidget* parent, bool archived, bool selectAll)> conversations;
    std::function<QWidget*(QWidget* parent, qint64 thread, const QList<Person>& people,
                           const std::optional<QString>& draft)>
        thread;
    // The new-message screen; the shell opens it with no recipients.
    std::function<QWidget*(QWidget* parent, const QStringList& recipients, const std::optional<QString>& body)>
        compose;
    Plain contacts;
    Plain newGroup;
    Plain voice;
    Plain newChannel;
    // The settings list on the side column.
    Plain settings;
    std::function<QWidget*(QWidget* parent, const QString& section, const std::optional<QString>& seek)>
        settingsSection;
    // The banner of the call in progress above the pill; null: none.
    std::function<QWidget*(QWidget* parent, std::function<void()> onTap)> callBanner;
    // The card of an incoming group ring across the top; null: none.
    Plain ringCard;
    // The voice controller; the pill is rebuilt whenever it sends changed().
    QPointer<QObject> voiceController;
    // The voice channels the conversation list shows; null: none.
    QPointer<VoiceRows> voiceRows;

    // What the shell uses: every builder a screen registered.
    static ShellScreens& current();
};

}  // namespace velan
