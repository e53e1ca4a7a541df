#pragma once
// The sheet of one person of the call, opened over everything from the people
// list: the own mute and deafen switches for the user; for another member
// "Mute for me", their volume, a friend request and "Copy name". It follows
// the call: once the member has left it says so and drops its controls.

#include "shell/ui/common/choice_sheet.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace velan {

class Buddies;
class ClampedText;
class Voice;
class VoiceSession;

// Opens the sheet of `id` ("me" for the user) named `name` on the root navigator.
void showPerson(QWidget* context, Voice& voice, VoiceSession* session, const QString& id, const QString& name);

class PersonSheet : public QWidget {
    Q_OBJECT
public:
    PersonSheet(Voice& voice, VoiceSession* session, QString id, QString name,
                QWidget* parent = nullptr);

    SheetCard* card() const { return m_card; }
    QString subtitle() const;
    // The rows shown now (switch rows, the volume line, the friend and copy rows).
    QList<QWidget*> rows() const;

    // How far the sheet travels in and out.
    double travel() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString structure() const;
    void sync();
    void build();
    void place();

    QPointer<Voice> m_voice;
    QPointer<Buddies> m_buddies;
    QPointer<VoiceSession> m_session;
    QString m_id;
    QString m_name;
    SheetCard* m_card;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    SheetPlacement m_placement;
    bool m_placing = false;
    // What the controls show, updated in place.
    QList<QWidget*> m_rows;
    std::function<void()> m_update;
    ClampedText* m_sub;
    QWidget* m_controls = nullptr;
    QString m_structure;
};

}  // namespace velan
