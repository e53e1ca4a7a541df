#pragma once
// How the conversation list draws a conversation that a plugin section gives a look
// of its own: `PluginRow` with a company's face (`BrandFace`) or the people's avatar,
// a title, the time, the snippet or a big headline (a code), a note with a text link
// and a trailing button; and `PluginNote`, a plain note a plugin puts above the list.

#include "components/pressable.h"
#include "core/model.h"
#include "plugins/velan_plugin.h"
#include "tokens/text_style.h"
#include "tokens/token_name.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace velan {

class Avatar;
class ClampedText;
class IconTap;

// A company's face: a disc of its colour with its glyph, its initial, or the
// product's own mark.
class BrandFace : public QWidget {
    Q_OBJECT
public:
    BrandFace(RowFace face, double size, QWidget* parent = nullptr);

    void setFace(const RowFace& face);
    const RowFace& face() const { return m_face; }
    double faceSize() const { return m_size; }

    // The first ASCII letter or digit, upper-cased; "?" when there is none.
    static QString letterOf(const QString& name);
    // Dark ink (#111111) on this colour rather than white.
    static bool inkOn(quint32 rgb);
    // The share of the face a glyph may fill: more for a wide, flat mark.
    static double markShare(const QString& path);

    // What the face shows inside its disc.
    enum class Shows { productMark, letter, glyph };
    Shows shows() const;
    QColor ink() const;

    QSize sizeHint() const override;

    // Draws a face into a square box; `letter` is the bold face its initial is set in.
    static void paint(QPainter& painter, const QRectF& box, const RowFace& face, const QColor& rule,
                      const QFont& letter);
    // The bold face of the initial at a face size.
    static QFont letterFont(const verrin::Tokens& tokens, double size);

Q_SIGNALS:
    void faceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RowFace m_face;
    double m_size;
    QColor m_rule;
    QFont m_letterFont;
};

// A plain note line above the list.
class PluginNote : public QWidget {
    Q_OBJECT
public:
    explicit PluginNote(QString text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    ClampedText* label() const { return m_label; }

private:
    QString m_text;
    ClampedText* m_label;
};

struct PluginRowState {
    bool selecting = false;  // the list is selecting
    bool selected = false;   // this conversation is selected
    bool operator==(const PluginRowState&) const = default;
};

// What a plugin row shows, whether a widget or the painted list draws it.
// The look's title, else the conversation's name, else its people's.
QString pluginRowTitle(const Conversation& conversation, const RowLook& look);
// The snippet (a reaction's text for a reaction) on one flowing line.
QString pluginRowSnippet(const Conversation& conversation);
// What readers hear: the selection while selecting, else the tap it runs; else none (the texts are read).
QString pluginRowLabel(const Conversation& conversation, const RowLook& look, PluginRowState state);
// Whose avatar leads the row: the initials follow the plugin's title when one person is there.
QList<Person> pluginRowPeople(const Conversation& conversation, const RowLook& look);
// The leading circle while the list is selecting.
void paintRowSelectionMark(QPainter& painter, const QRectF& box, bool selected, const QColor& ring);
// A row's text style: a colour token, a weight and a size name of the kit.
verrin::TextStyle pluginRowText(const verrin::Tokens& tokens, const verrin::TokenName& color, const QString& weight,
                                const QString& size, std::optional<double> height = std::nullopt, bool mono = false,
                                double tracking = 0);
// Runs a row's action with its host; a failure is logged.
void runRowAction(const std::optional<PluginAction>& action, const std::shared_ptr<PluginHost>& host);

// A conversation's row drawn as its plugin section's look says.
class PluginRow : public verrin::VerrinPressable {
    Q_OBJECT
public:
    using State = PluginRowState;

    PluginRow(Conversation conversation, RowLook look, std::shared_ptr<PluginHost> host,
              std::function<void()> onTap, std::function<void()> onMenu, State state = {}, QWidget* parent = nullptr);
    ~PluginRow() override;

    void setConversation(const Conversation& conversation, const RowLook& look);
    void setState(State state);
    const State& state() const { return m_state; }

    // What the row shows, as derived from its conversation and look.
    QString title() const;
    QString snippet() const;
    const std::optional<QString>& headline() const { return m_look.headline; }
    QString accessibleLabel() const;

    // Parts, for those who drive or read the row.
    QWidget* leadingMark() const { return m_mark; }
    BrandFace* brandFace() const;
    Avatar* avatar() const;
    ClampedText* titleText() const { return m_title; }
    ClampedText* timeText() const { return m_time; }
    ClampedText* bodyText() const { return m_body; }
    ClampedText* headlineText() const { return m_headline; }
    ClampedText* noteText() const { return m_note; }
    verrin::VerrinPressable* linkText() const;
    IconTap* button() const { return m_button; }

    // A press, a long press or a secondary click, as the row answers them.
    void press();
    void openMenu();

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class LinkText;
    class SelectionMark;

    void build();
    void rebuildMark();
    void restyle(const verrin::Tokens& tokens);
    void sync();
    void run(const std::optional<PluginAction>& action);

    Conversation m_conversation;
    RowLook m_look;
    std::shared_ptr<PluginHost> m_host;
    std::function<void()> m_onTap;
    std::function<void()> m_onMenu;
    State m_state;

    QWidget* m_markSlot = nullptr;
    QWidget* m_mark = nullptr;
    ClampedText* m_title = nullptr;
    QWidget* m_dot = nullptr;
    ClampedText* m_time = nullptr;
    ClampedText* m_headline = nullptr;
    ClampedText* m_body = nullptr;
    QWidget* m_noteLine = nullptr;
    ClampedText* m_note = nullptr;
    ClampedText* m_separator = nullptr;
    LinkText* m_link = nullptr;
    IconTap* m_button = nullptr;
    QObject* m_longPress = nullptr;
    bool m_longPressed = false;

    std::shared_ptr<const verrin::Tokens> m_tokens;
    double m_markSide = 48;
    QColor m_paper, m_paperHover, m_border;
};

}  // namespace velan
