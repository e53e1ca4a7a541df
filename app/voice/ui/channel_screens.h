#pragma once
// Making a channel of the user's own (named, shared with chosen friends, joined
// at once) and sharing an existing one with one friend at a time.

#include "voice/voice_channel.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

namespace velan {

class Buddy;
class SettingRow;
class SettingsFinder;
class SettingsPaneScope;
class VelanPage;
class Voice;

// Pushes the new-channel page on the nearest navigator.
void openNewChannel(QWidget* context, Voice& voice);
// Pushes the share page of `channel` on the nearest navigator.
void openShareChannel(QWidget* context, Voice& voice, const VoiceChannel& channel);

// The toast after making a channel and sharing it with the `picked` friends, of whom a route took it to `reached`.
QString sharedText(const QString& channelName, int picked, int reached);
// The toast after sharing a channel with one friend.
QString sharedWithText(const QString& shown, int reached);

class NewChannelScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewChannelScreen(Voice& voice, QWidget* parent = nullptr);

    VelanPage* page() const { return m_page; }
    QWidget* nameField() const { return m_field; }
    const QString& name() const { return m_name; }
    const QSet<QString>& chosen() const { return m_chosen; }
    // One row per friend, in the friends' order, each with its switch.
    const QList<SettingRow*>& friendRows() const { return m_friendRows; }
    QString shareHint() const { return m_hint; }
    SettingRow* startRow() const { return m_start; }
    void choose(const QString& id, bool on);

private:
    void make();

    QPointer<Voice> m_voice;
    VelanPage* m_page;
    SettingsFinder* m_finder;
    SettingsPaneScope* m_scope;
    QWidget* m_field;
    QString m_name;
    QString m_hint;
    QSet<QString> m_chosen;
    QList<SettingRow*> m_friendRows;
    SettingRow* m_start;
    bool m_making = false;
};

class ShareChannelScreen : public QWidget {
    Q_OBJECT
public:
    ShareChannelScreen(Voice& voice, VoiceChannel channel, QWidget* parent = nullptr);

    VelanPage* page() const { return m_page; }
    const QList<SettingRow*>& rows() const { return m_rows; }

private:
    void share(const Buddy& buddy);

    QPointer<Voice> m_voice;
    VoiceChannel m_channel;
    VelanPage* m_page;
    QList<SettingRow*> m_rows;
};

}  // namespace velan
