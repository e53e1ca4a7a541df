#pragma once
// What the conversation list draws for a conversation that a plugin section gives a
// look of its own (the row itself is `PluginRowElement`): a company's face
// (`BrandFace`), the row's texts and labels; and `PluginNote`, a plain note a
// plugin puts above the list.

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

namespace verrin {
class Tokens;
}

namespace velan {

class ClampedText;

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

// What a plugin row shows.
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

}  // namespace velan
