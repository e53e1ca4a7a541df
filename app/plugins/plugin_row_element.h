#pragma once
// A plugin row as the painted conversation list draws it, with no widget of its
// own: the list keeps one element per shown row that has a plugin look, lays it
// out for its width (the element keeps its size and its text lines until its
// texts, its style or the width change), paints it into the row's place, asks
// which part a pointer is on and presses that part: a company's face or the
// people's avatar, a title, the time, the snippet or a big headline (a code), a
// note with a text link and a trailing button.
//
//     if (const auto found = plugins.look(this, conversation)) {
//         PluginRowElement element(conversation, found->look, found->host, {selecting, selected});
//         element.setStyle(tokens);
//         const double height = element.layout(width);
//         element.paint(painter, place.topLeft(), {hovered, pressed}, paintAvatar);
//         element.press(element.hitTest(point - place.topLeft()), [&] { open(conversation); });
//     }

#include "core/model.h"
#include "plugins/plugin_rows.h"
#include "plugins/velan_plugin.h"
#include "tokens/text_style.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStaticText>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace verrin {
class Tokens;
}

namespace velan {

// The parts of a plugin row a pointer can be on: the row itself, the note's text link, the trailing button.
enum class PluginRowPart { none, row, link, button };
// The part under the pointer, and whether it is held down there.
struct PluginRowPointer {
    PluginRowPart part = PluginRowPart::none;
    bool pressed = false;
};

class PluginRowElement {
public:
    using Part = PluginRowPart;
    using Pointer = PluginRowPointer;
    // Paints the people's avatar into a square (the list's own, with photos). Without
    // one the element paints their initials on a plain disc.
    using PaintAvatar = std::function<void(QPainter& painter, const QRectF& box, const QList<Person>& people)>;

    PluginRowElement(Conversation conversation, RowLook look, std::shared_ptr<PluginHost> host,
                     PluginRowState state = {});

    void setConversation(const Conversation& conversation, const RowLook& look);
    void setHost(std::shared_ptr<PluginHost> host) { m_host = std::move(host); }
    void setState(PluginRowState state);
    // The colours, lengths and text styles of the scope the list paints in.
    void setStyle(const verrin::Tokens& tokens);

    // Lays the row out for a width; its height.
    double layout(double width);
    double width() const { return m_width; }
    double height() const { return m_height; }
    bool isLaidOut() const { return m_laidOut; }

    // Paints the laid-out row with its top left corner at `origin`.
    void paint(QPainter& painter, const QPointF& origin, Pointer pointer = {},
               const PaintAvatar& paintAvatar = {}) const;
    // The part at a point of the row (from its top left corner).
    Part hitTest(const QPointF& point) const;
    // The pointer's tip at a point: the trailing button's label, else nothing.
    QString tipAt(const QPointF& point) const;
    // A press on a part: the link and the button run their actions with the host; the
    // row runs the look's tap unless the list is selecting or the look has none, when
    // it runs `onTap` (the list's own tap). A long press and a secondary click are the
    // list's: they open its menu.
    void press(Part part, const std::function<void()>& onTap) const;

    QString title() const { return pluginRowTitle(m_conversation, m_look); }
    QString snippet() const { return pluginRowSnippet(m_conversation); }
    // What readers hear of the row; empty: its texts are read.
    QString accessibleLabel() const { return pluginRowLabel(m_conversation, m_look, m_state); }
    // What the laid-out row shows, line by line: title, time, headline, snippet, note, link.
    QStringList shownTexts() const;
    // Whose avatar leads the row when it has no face and the list is not selecting.
    QList<Person> avatarPeople() const { return pluginRowPeople(m_conversation, m_look); }

    const Conversation& conversation() const { return m_conversation; }
    const RowLook& look() const { return m_look; }
    const PluginRowState& state() const { return m_state; }
    QRectF markRect() const { return m_mark; }
    // Empty while not shown.
    QRectF linkRect() const { return m_linkShown ? m_link : QRectF(); }
    QRectF buttonRect() const { return m_buttonShown ? m_button : QRectF(); }

private:
    struct Piece {
        verrin::TextStyle style;
        QFont font;
        QColor ink;
        double pitch = 0;
        QStringList lines;
        QList<QStaticText> shaped;  // the lines, shaped once per layout
        QRectF place;               // the first line's box; later lines follow by the pitch
    };

    void invalidate() { m_laidOut = false; }
    void stylePieces();
    static void shape(Piece& piece);
    void paintPiece(QPainter& painter, const Piece& piece, const QColor& ink) const;

    Conversation m_conversation;
    RowLook m_look;
    std::shared_ptr<PluginHost> m_host;
    PluginRowState m_state;
    std::shared_ptr<const verrin::Tokens> m_tokens;

    bool m_laidOut = false;
    double m_width = 0;
    double m_height = 0;

    double m_pad = 12;
    double m_gap = 12;
    double m_markSide = 48;
    double m_buttonSide = 44;
    double m_radius = 16;
    struct Colors {
        QColor paper2, paper3, ink, ink2, ink3, ink4, rule;
    } m_colors;
    QFont m_letterFont;

    Piece m_title, m_time, m_headline, m_body, m_note, m_separator, m_linkText;
    QRectF m_mark, m_dot, m_link, m_button;
    bool m_linkShown = false;
    bool m_buttonShown = false;
};

}  // namespace velan
