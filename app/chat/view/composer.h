#pragma once
// The bottom block of the thread: the friendship and encryption banners, the
// notes about picture messages, the picked pictures, the edit row, then the
// input row (attach, the field, emoji, stickers, and the voice, send or save
// button) or the voice recorder while one runs, and last the line that counts
// how many texts a long message takes. It keeps no state of its own: it shows
// the thread's state and follows its changes in place.
//
//     auto* composer = new Composer(*state, page);

#include "core/model.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QVBoxLayout;

namespace verrin {
class VerrinAnchoredLayer;
}

namespace velan {

class ClampedText;
class EmojiPanel;
class IconTap;
class ThreadScreenState;
class VoiceRecording;

// How long a message is as texts: its length as the phone counts it and how many texts it takes.
struct ComposerCount {
    qint64 length = 0;
    qint64 texts = 1;
};
ComposerCount composerCount(const QString& text, bool encrypted);
// The count line under the field, or none for a message of one text.
std::optional<QString> composerCountLine(const QString& text, bool encrypted);
// The left edge of the field's menu for an anchor at `anchorX` in a window `width` wide:
// 120 to the anchor's left, kept 8 from the window's left and, room allowing, 248 from its right.
int composerMenuLeft(int anchorX, int width);

// The field: 1 to 6 lines; Return sends when the preference says so.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget* parent = nullptr);

    void setEnterSends(bool on) { m_enterSends = on; }
    bool enterSends() const { return m_enterSends; }
    void setPlaceholder(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The pill of the field's own menu while it shows.
    QWidget* menuPill() const { return m_pill; }

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitLines();

    bool m_enterSends = false;
    int m_lines = 1;
    std::optional<QPointF> m_tapDown;
    QPointer<QWidget> m_pill;
};

class Composer : public QWidget {
    Q_OBJECT
public:
    explicit Composer(ThreadScreenState& state, QWidget* parent = nullptr);
    ~Composer() override;

    ComposerField* field() const { return m_field; }
    // A button of the input row or the edit row by its label, while it shows.
    IconTap* button(const QString& label) const;
    // The texts of the banners and notes now shown.
    QStringList bannerTexts() const;
    QStringList noteTexts() const;
    std::optional<QString> countLine() const;
    QString placeholder() const { return m_placeholder; }
    QWidget* recorder() const { return m_recorder; }
    // The voice message being recorded, which the recorder shows.
    VoiceRecording* voice() const { return m_voice; }
    int pictureCount() const;

    // The terms of the composer, as they are now.
    bool appGroup() const;
    bool pictureMessage() const;
    bool encrypted() const;
    bool canSend() const;
    bool showsVoice() const;

    // The composer's own actions.
    QCoro::Task<> attach();
    QCoro::Task<> sticker();
    void submit();

    // The emoji panel of a computer without a system palette, anchored to the Emoji button;
    // what it picks goes in at the field's cursor, and Escape closes it.
    void openEmojiPanel();
    void closeEmojiPanel();
    // The panel while it is open; none otherwise.
    EmojiPanel* emojiPanel() const;
    void insertEmoji(const QString& emoji);

private:
    struct Bar;
    void refresh();
    void refreshBanners();
    void refreshNotes();
    void refreshStrip();
    void refreshEditRow();
    void refreshInput();
    void openEncryptionChoices();
    void followVoice();
    void toastDanger(const QString& text);
    QList<Bar> bars();

    ThreadScreenState& m_state;
    QPointer<ThreadScreenState> m_stateAlive;  // the thread may go before the composer
    QVBoxLayout* m_column;
    QWidget* m_banners;
    QString m_bannerSignature;
    QWidget* m_notes;
    ClampedText* m_mmsNote;
    ClampedText* m_pictureNote;
    QWidget* m_strip;
    QStringList m_stripShown;
    QWidget* m_editRow;
    ClampedText* m_editText;
    QWidget* m_inputRow;
    IconTap* m_attach;
    QWidget* m_box;
    ComposerField* m_field;
    IconTap* m_emoji;
    IconTap* m_sticker;
    IconTap* m_mic;
    IconTap* m_save;
    IconTap* m_send;
    IconTap* m_stopEdit;
    QWidget* m_recorder = nullptr;
    QPointer<verrin::VerrinAnchoredLayer> m_emojiLayer;
    VoiceRecording* m_voice = nullptr;
    ClampedText* m_count;
    QString m_placeholder;
    bool m_syncing = false;
};

}  // namespace velan
