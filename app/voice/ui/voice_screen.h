#pragma once
// The voice page. Without a call it lists the channels the user can join and
// who is in each; during a call it shows everyone in it with their talking
// ripple, mute and video marks, the video tiles and the dock. The page keeps
// no state of its own: what it shows follows the voice controller.

#include "voice/voice_channel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace velan {

class AppIcon;
class CallDock;
class ClampedText;
class RippleAvatar;
class SettingRow;
class Timer;
class VelanPage;
class VideoFeed;
class Voice;
class VoiceSession;

// A settings-like note in a rounded box.
QWidget* voiceCallout(const QString& text, QWidget* parent = nullptr);

// Draws one video feed covering its box (cropping), mirrored when asked; nothing
// until the first picture has come.
class StreamView : public QWidget {
    Q_OBJECT
public:
    explicit StreamView(QWidget* parent = nullptr);

    void setStream(std::shared_ptr<VideoFeed> feed, bool mirror);
    const std::shared_ptr<VideoFeed>& stream() const { return m_feed; }
    bool ready() const;
    bool mirrored() const { return m_mirror; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<VideoFeed> m_feed;
    QMetaObject::Connection m_frames;
    bool m_mirror = false;
};

// One video tile: the stream and, along the bottom edge, the name and a mute mark.
class VideoTile : public QWidget {
    Q_OBJECT
public:
    explicit VideoTile(QWidget* parent = nullptr);

    void set(const QString& name, bool muted, std::shared_ptr<VideoFeed> feed, bool me);
    QString name() const;
    bool muted() const { return m_muted; }
    StreamView* view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    StreamView* m_view;
    QWidget* m_bar;
    ClampedText* m_name;
    AppIcon* m_mute;
    bool m_muted = false;
    QColor m_paper3;
    double m_radius = 12;
};

// One person of the call: ripple avatar, name, video and mute marks. A right
// click or a long press opens the person sheet.
class PersonLine : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 longPressMs = 500;

    PersonLine(Voice& voice, VoiceSession* session, QString id, QWidget* parent = nullptr);

    void set(const QString& avatarName, const QString& name, bool guest, bool muted, bool video);
    void setLevel(double level);
    const QString& id() const { return m_id; }
    QString name() const;
    bool hasVideoMark() const;
    bool hasMuteMark() const;
    bool isGuest() const;
    RippleAvatar* avatar() const { return m_avatar; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void open();

    QPointer<Voice> m_voice;
    QPointer<VoiceSession> m_session;
    QString m_id;
    RippleAvatar* m_avatar;
    ClampedText* m_name;
    ClampedText* m_guest;
    AppIcon* m_video;
    AppIcon* m_mute;
    Timer* m_hold;
};

// The tiles of the call, laid out in a grid for the width.
class VideoGrid : public QWidget {
    Q_OBJECT
public:
    explicit VideoGrid(QWidget* parent = nullptr);

    // 1 for one video; else floor(width ÷ 240) within 2..4.
    static int columns(int videos, double width);
    void setTiles(const QList<VideoTile*>& tiles);
    const QList<VideoTile*>& tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QList<VideoTile*> m_tiles;
    double m_gap = 8;
};

// Everyone in one call and their videos. Levels only set the avatars' levels;
// a change of the call or of the streams updates the lines and tiles in place.
class CallPanel : public QWidget {
    Q_OBJECT
public:
    CallPanel(Voice& voice, VoiceSession* session, QWidget* parent = nullptr);

    const QList<PersonLine*>& lines() const { return m_lines; }
    PersonLine* line(const QString& id) const;
    VideoGrid* grid() const { return m_grid; }

private:
    void sync();
    void levels();
    void follow();

    QPointer<Voice> m_voice;
    QPointer<VoiceSession> m_session;
    QPointer<QObject> m_media;
    VideoGrid* m_grid;
    QWidget* m_gridGap;
    QVBoxLayout* m_people;
    QList<PersonLine*> m_lines;
    QHash<QString, VideoTile*> m_tiles;
};

// One channel of the list: who is there, and joining by a press. From the
// keyboard the arrows, Home, End, Page Up and Page Down move to another row,
// Enter or Space joins, and the Menu key or Shift+F10 opens the options.
class ChannelRow : public QWidget {
    Q_OBJECT
public:
    ChannelRow(Voice& voice, VoiceChannel channel, QWidget* parent = nullptr);

    void refresh();
    const VoiceChannel& channel() const { return m_channel; }
    SettingRow* row() const { return m_row; }
    QString subtitle() const;
    QString value() const;
    // The "Channel options" button; null for a group's channel.
    QWidget* options() const { return m_options; }
    // What a screen reader says of the row.
    QString spoken() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void join();
    void showOptions();
    // Moves the keyboard focus to the row a key points at.
    void step(int key);

    QPointer<Voice> m_voice;
    VoiceChannel m_channel;
    SettingRow* m_row;
    ClampedText* m_subtitle;
    QWidget* m_options = nullptr;
};

class VoiceScreen : public QWidget {
    Q_OBJECT
public:
    explicit VoiceScreen(Voice& voice, QWidget* parent = nullptr);

    VelanPage* page() const { return m_page; }
    // While no call runs.
    const QList<ChannelRow*>& rows() const { return m_rows; }
    QWidget* callout() const { return m_callout; }
    // During a call.
    CallPanel* panel() const { return m_panel; }
    CallDock* dock() const { return m_dock; }

private:
    void refresh();
    void buildList();
    void buildCall();
    void fillList();
    QString listStructure() const;

    QPointer<Voice> m_voice;
    QVBoxLayout* m_column;
    VelanPage* m_page = nullptr;
    QPointer<VoiceSession> m_shown;
    bool m_inCall = false;
    // The list page.
    QVBoxLayout* m_listColumn = nullptr;
    QWidget* m_listPart = nullptr;
    QString m_structure;
    QList<ChannelRow*> m_rows;
    QWidget* m_callout = nullptr;
    // The call page.
    QWidget* m_callBody = nullptr;
    CallPanel* m_panel = nullptr;
    CallDock* m_dock = nullptr;
};

}  // namespace velan
