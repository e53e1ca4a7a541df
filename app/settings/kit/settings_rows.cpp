/*
 * Builds the rows of the settings pages and the cards that group them. A row creates its widgets
 * once, then restyle and the setters rebuild its line and reapply its off state, so those steps
 * can run any number of times. A section lays its rows in a card, leaves a thin gap wherever two
 * neighbours need a rule, and the card paints the rule into that gap. Rows and cards know each
 * other through dynamic widget properties: the card's mark and radius let a pressed row clip its
 * fill to the card's corners. Restyle must set the card's measures before it lays the rows out.
 */
#include "settings/kit/settings_rows.h"

#include "settings/kit/pane_body.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/heading.h"
#include "tokens/view/line_heights.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

// Dynamic property names, shared so that the code that writes a property and the code that reads
// it cannot drift apart.
const char* const kPaneRowProperty = "paneRow";
const char* const kCardProperty = "settingsCard";
const char* const kFocusProperty = "settingsOffFocus";

// Gives a text view the style its place asks for: kit text views take the whole
// style, other widgets the font and colour.
void styleText(QWidget* view, const verrin::TextStyle& style)
{
    if (!view) return;
    if (auto* text = qobject_cast<verrin::TextView*>(view)) {
        text->setStyle(style);
        return;
    }
    if (auto* clamped = qobject_cast<ClampedText*>(view)) {
        clamped->setStyle(style);
        return;
    }
    view->setFont(verrin::fontOf(style));
    if (style.color) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::WindowText, verrin::qcolorOf(*style.color));
        // Text is set next to WindowText because entry and list widgets draw with that role, while
        // labels use WindowText.
        palette.setColor(QPalette::Text, verrin::qcolorOf(*style.color));
        view->setPalette(palette);
    }
}

// A caption text on exact line boxes of its size × line height.
class CaptionBox : public QWidget {
public:
    // The view must not be null. Only a kit text view gets exact lines; for other widgets m_lines
    // stays null and apply() changes just the font and colour.
    CaptionBox(QWidget* view, QWidget* parent) : QWidget(parent), m_view(view)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (auto* text = qobject_cast<verrin::TextView*>(view)) {
            m_lines = new verrin::ExactLines(0, std::nullopt, text, this);
            layout->addWidget(m_lines);
        } else {
            view->setParent(this);
            layout->addWidget(view);
        }
    }

    void apply(const verrin::TextStyle& style, double ratio)
    {
        styleText(m_view, style);
        if (!m_lines) return;
        const verrin::LineBox box = verrin::normalLineBox(style, ratio);
        m_lines->setLineHeight(box.height);
        // The measured baseline is passed on only at pixel ratios other than 1; at 1 it is cleared
        // again, which matters when a window moves between screens.
        m_lines->setBaseline(ratio == 1 ? std::nullopt : std::optional<double>(box.ascent));
    }

private:
    QPointer<QWidget> m_view;
    verrin::ExactLines* m_lines = nullptr;
};

// The card of the section the widget stands in, or null.
QWidget* cardAbove(const QWidget* widget)
{
    // Starts at the parent, so a card does not find itself. A widget without the property yields
    // an invalid QVariant, which reads as false.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(kCardProperty).toBool()) return w;
    }
    return nullptr;
}

// Returns the card's rounded outline in the widget's own coordinates, or an empty path when there
// is no card. For a row at (0, 60) in the card the outline is shifted by (0, -60), so the corners
// fall where the card really has them.
QPainterPath cardClip(const QWidget* widget)
{
    QWidget* card = cardAbove(widget);
    if (!card) return {};
    // Written by PaneSection::restyle; before that it reads as 0 and the outline has square
    // corners.
    const double radius = card->property("radius").toDouble();
    QPainterPath path;
    path.addRoundedRect(QRectF(card->rect()), radius, radius);
    return path.translated(-QPointF(widget->mapTo(card, QPoint(0, 0))));
}

// Keeps focus away from everything under `root` while it is off, and gives it back after.
void holdFocus(QWidget* root, bool off)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (off) {
            // applyOff may call this several times while the row stays off. Without the check, a
            // second pass would store NoFocus over the real policy, and the control could not get
            // its focus back afterwards.
            if (w->property(kFocusProperty).isValid()) continue;
            w->setProperty(kFocusProperty, int(w->focusPolicy()));
            w->setFocusPolicy(Qt::NoFocus);
            if (w->hasFocus()) w->clearFocus();
        } else if (w->property(kFocusProperty).isValid()) {
            w->setFocusPolicy(Qt::FocusPolicy(w->property(kFocusProperty).toInt()));
            // An invalid QVariant removes the property, so the next time the row goes off the
            // policy current at that moment is saved afresh.
            w->setProperty(kFocusProperty, QVariant());
        }
    }
}

// The leading icon: inside a settings pane a tile on the hue wash, the icon fitted
// into its middle in the hue; outside, the icon as given.
class IconTile : public QWidget {
public:
    IconTile(QWidget* icon, QWidget* parent) : QWidget(parent), m_icon(icon)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        icon->setParent(this);
        // The size the icon came with, kept so that apply() can restore it outside a pane after
        // the tile size was forced on it.
        if (auto* drawn = qobject_cast<AppIcon*>(icon)) m_given = drawn->iconSize();
        setFixedSize(icon->sizeHint().expandedTo(QSize(1, 1)));
    }

    // The icon's size is set before its size hint is read, since the hint decides where it is
    // centred. A tile of 32 with an icon of 18 puts it at (32 - 18) / 2 = 7.
    void apply(const verrin::Tokens& t, bool inPane)
    {
        m_inPane = inPane;
        auto* drawn = qobject_cast<AppIcon*>(m_icon.data());
        if (inPane) {
            const int side = px(t.len(token::settingsTile));
            setFixedSize(side, side);
            m_radius = t.len(token::settingsTileRadius);
            m_wash = verrin::qcolorOf(settingsHueWash(t));
            if (drawn) drawn->setIconSize(t.len(token::settingsTileIcon));
            IconTheme::set(this, verrin::qcolorOf(settingsHue(t)));
        } else {
            if (drawn && m_given) drawn->setIconSize(*m_given);
            IconTheme::set(this, std::nullopt);
            setFixedSize(m_icon ? m_icon->sizeHint() : QSize());
        }
        if (m_icon) {
            const QSize size = m_icon->sizeHint();
            m_icon->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                                size.height());
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_inPane) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_wash);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QPointer<QWidget> m_icon;
    std::optional<double> m_given;
    bool m_inPane = false;
    double m_radius = 8;
    QColor m_wash;
};

}  // namespace

// Takes the hue in force for these tokens, or the app's ink where none is set.
verrin::Color settingsHue(const verrin::Tokens& tokens)
{
    return tokens.colorOf(QStringLiteral("var(--hue, var(--app-ink))"));
}

// Mixing 16% of the hue with transparent keeps its colour and gives an opaque hue an alpha of
// 0.16, so the surface below shows through.
verrin::Color settingsHueWash(const verrin::Tokens& tokens)
{
    return tokens.colorOf(QStringLiteral("color-mix(in srgb, var(--hue, var(--app-ink)) 16%, transparent)"));
}

// A widget counts as a row either by deriving from PaneRow or by having been marked, which lets a
// plain widget join without a new class. Null is not a row.
bool PaneRow::is(const QWidget* widget)
{
    if (!widget) return false;
    if (dynamic_cast<const PaneRow*>(widget)) return true;
    return widget->property(kPaneRowProperty).toBool();
}

void PaneRow::mark(QWidget* widget)
{
    widget->setProperty(kPaneRowProperty, true);
}

AppIcon* settingsIcon(SettingsGlyph glyph, double size, const QColor& color, QWidget* parent)
{
    // Set before the switch so that the pointer is valid even for a value that no case handles.
    const LucideIcon* icon = &icons::chevronRight;
    switch (glyph) {
    case SettingsGlyph::chevronRight:
        icon = &icons::chevronRight;
        break;
    }
    auto* view = new AppIcon(*icon, size, 2, true, parent);
    view->setColor(color);
    return view;
}

// SettingRow

SettingRow::SettingRow(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setAttribute(Qt::WA_TranslucentBackground);
    build();
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

void SettingRow::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget();
    m_body->setAttribute(Qt::WA_TranslucentBackground);
    m_mark = new SettingsFindableMark(m_options.title, m_body, this);
    outer->addWidget(m_mark);

    // The line: icon, text column, value, control, chevron.
    QWidget* lineParent = m_body;
    // A tappable row nests its line in a pressable, body > press > line, so that the whole row is
    // one button. Otherwise the line sits directly in the body and the controls in it take their
    // own input.
    if (m_options.onTap) {
        m_press = new verrin::VerrinPressable(m_body);
        m_press->setHaptic(verrin::HapticKind::light);
        m_press->setButton(true);
        m_press->setFocusable(true);
        m_press->setLabel(m_options.title);
        m_press->setFace([this](QPainter& painter, const QRectF& rect, const verrin::PressState& state) {
            if (!state.pressed) return;
            // The first and last rows touch the card's rounded corners, so the fill is clipped to
            // them. The clip is worked out on each paint because the row's place in the card can
            // change.
            if (const QPainterPath clip = cardClip(m_press); !clip.isEmpty()) painter.setClipPath(clip);
            painter.fillRect(rect, m_pressedFill);
        });
        m_ring = new verrin::VerrinFocusRing(m_press, verrin::FocusRingStyle{8, -3, 2, std::nullopt});
        connect(m_press, &verrin::VerrinPressable::pressStateChanged, this,
                [this]() { m_ring->setRingVisible(m_press->pressState().focused); });
        auto* pressLayout = new QVBoxLayout(m_press);
        pressLayout->setContentsMargins(0, 0, 0, 0);
        lineParent = m_press;
        auto* bodyLayout = new QVBoxLayout(m_body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->addWidget(m_press);
    } else {
        auto* bodyLayout = new QVBoxLayout(m_body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(0);
    }

    m_line = new QWidget(lineParent);
    m_line->setAttribute(Qt::WA_TranslucentBackground);
    auto* line = new QHBoxLayout(m_line);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    if (m_press) {
        m_press->layout()->addWidget(m_line);
    } else {
        static_cast<QVBoxLayout*>(m_body->layout())->addWidget(m_line);
    }

    if (m_options.icon) m_tile = new IconTile(m_options.icon, m_line);

    m_column = new QWidget(m_line);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Created without a parent because its home depends on the badge: a title line of its own with
    // one, the column without. In the second case m_title and m_titleText are the same widget.
    m_titleText = new verrin::TextView(m_options.title, {}, nullptr);
    if (m_options.badge) {
        m_title = new QWidget(m_column);
        auto* titleLine = new QHBoxLayout(m_title);
        titleLine->setContentsMargins(0, 0, 0, 0);
        titleLine->setSpacing(0);
        m_titleText->setParent(m_title);
        titleLine->addWidget(m_titleText, 0, Qt::AlignVCenter);
        m_options.badge->setParent(m_title);
        titleLine->addWidget(m_options.badge, 0, Qt::AlignVCenter);
        titleLine->addStretch(1);
    } else {
        m_titleText->setParent(m_column);
        m_title = m_titleText;
    }
    column->addWidget(m_title);
    if (m_options.subtitle) {
        m_subtitleBox = new CaptionBox(m_options.subtitle, m_column);
        column->addWidget(m_subtitleBox);
    }
    if (m_options.below) {
        m_options.below->setParent(m_column);
        column->addWidget(m_options.below);
    }
    if (!m_options.note.isEmpty()) {
        auto* note = new QLabel(m_options.note, m_column);
        note->setWordWrap(true);
        m_noteView = note;
        column->addWidget(note);
    }
    // An empty value makes no view at all; setValue creates it when the first text arrives.
    if (!m_options.value.isEmpty()) {
        auto* value = new verrin::TextView(m_options.value, {}, m_line);
        value->setAlignment(Qt::AlignRight);
        m_valueView = value;
    }
    if (m_options.trailing && m_options.layout == SettingRowLayout::trailing) m_options.trailing->setParent(m_line);
    if (m_options.onTap) {
        // Only a holder for now. Restyle puts the icon in and sizes the holder, as both depend on
        // the theme.
        m_chevron = new QWidget(m_line);
    } else if (m_options.trailing && m_options.layout == SettingRowLayout::stacked) {
        m_stacked = new QWidget(m_body);
        auto* stacked = new QVBoxLayout(m_stacked);
        stacked->setContentsMargins(0, 0, 0, 0);
        m_options.trailing->setParent(m_stacked);
        stacked->addWidget(m_options.trailing);
        static_cast<QVBoxLayout*>(m_body->layout())->addWidget(m_stacked);
    } else if (m_options.trailing && m_options.onTap) {
        m_options.trailing->hide();
    }
    // Both steps run last because they work on the optional parts made above.
    layoutLine();
    applyOff();
}

// Rebuilds the line from left to right: tile, text, value, control, chevron. Deleting a layout
// item frees only the item, not its widget, so the same widgets can be added again. A rebuild is
// needed because the spacers carry the gap of the current theme and because the value may appear
// later.
void SettingRow::layoutLine()
{
    auto* line = static_cast<QHBoxLayout*>(m_line->layout());
    while (QLayoutItem* item = line->takeAt(0)) delete item;
    const int gap = px(m_gap);
    if (m_tile) {
        line->addWidget(m_tile, 0, Qt::AlignVCenter);
        line->addSpacing(gap);
    }
    // The only item with a stretch factor, so it takes the width the others leave and pushes them
    // to the right edge.
    line->addWidget(m_column, 1, Qt::AlignVCenter);
    if (m_valueView) {
        line->addSpacing(gap);
        line->addWidget(m_valueView, 0, Qt::AlignVCenter);
    }
    if (m_options.trailing && m_options.layout == SettingRowLayout::trailing) {
        line->addSpacing(gap);
        line->addWidget(m_options.trailing, 0, Qt::AlignVCenter);
    }
    if (m_chevron) {
        line->addSpacing(gap);
        line->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
}

void SettingRow::restyle(const verrin::Tokens& t)
{
    // Stored first, since layoutLine() reads it at the end of this method.
    m_gap = t.space(3);
    m_small = t.fontSize(QStringLiteral("sm"));
    const bool inPane = SettingsPaneScope::maybeOf(this) != nullptr;
    const double ratio = t.cssContext().pixelRatio > 0 ? t.cssContext().pixelRatio : 1;
    const int gap = px(m_gap);

    // The row's base text: page text at 1rem in the kit's text colour (icons outside a pane take it too).
    const verrin::TextStyle base = pageText(t, t.lenOf(QStringLiteral("1rem")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, verrin::qcolorOf(t.color(verrin::token::text)));
    setPalette(palette);
    setFont(verrin::fontOf(base));

    if (m_tile) static_cast<IconTile*>(m_tile)->apply(t, inPane);
    PageTextOptions title;
    title.weight = QStringLiteral("medium");
    m_titleText->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), title));
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    const int small = px(t.lenOf(QStringLiteral("0.15rem")));
    column->setSpacing(small);
    if (m_subtitleBox) {
        PageTextOptions sub;
        sub.color = t.color(token::ink2);
        sub.height = t.number(verrin::token::leadingSm);
        static_cast<CaptionBox*>(m_subtitleBox)->apply(pageText(t, m_small, sub), ratio);
    }
    if (m_noteView) {
        PageTextOptions note;
        note.color = t.color(token::ink3);
        const verrin::TextStyle style = pageText(t, t.fontSize(QStringLiteral("xs")), note);
        QFont font = verrin::fontOf(style);
        font.setItalic(true);
        m_noteView->setFont(font);
        QPalette notePalette = m_noteView->palette();
        notePalette.setColor(QPalette::WindowText, verrin::qcolorOf(*style.color));
        m_noteView->setPalette(notePalette);
    }
    if (auto* value = qobject_cast<verrin::TextView*>(m_valueView)) {
        PageTextOptions text;
        text.color = t.color(token::ink3);
        verrin::TextStyle style = pageText(t, m_small, text);
        // Tabular figures after the features page text gives at that size.
        QList<verrin::FontFeature> features = style.fontFeatures.value_or(QList<verrin::FontFeature>());
        // Appended to a copy of the existing features, so those stay in force; equal-width digits
        // keep a changing value from jittering.
        features.append({QStringLiteral("tnum"), 1});
        style.fontFeatures = features;
        value->setStyle(style);
    }
    if (m_chevron) {
        // The icon is replaced on each restyle, so the old one must go first or they would pile
        // up. On the first run nothing is found, and deleting null does nothing.
        delete m_chevron->findChild<AppIcon*>();
        auto* icon = settingsIcon(SettingsGlyph::chevronRight, t.len(verrin::token::iconLg), verrin::qcolorOf(t.color(token::ink4)), m_chevron);
        m_chevron->setFixedSize(icon->sizeHint());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        icon->show();
    }
    if (m_press) {
        m_pressedFill = verrin::qcolorOf(t.color(token::paper3));
        m_ring->setStyle(verrin::FocusRingStyle{t.radius(QStringLiteral("sm")), -3, 2, std::nullopt});
        // In a tappable row the padding lies inside the pressable, so the pressed fill and the
        // press area reach the row's edges. Other rows pad the body instead, with spacing only if
        // a control is stacked under the line.
        m_press->layout()->setContentsMargins(gap, gap, gap, gap);
    } else {
        m_body->layout()->setContentsMargins(gap, gap, gap, gap);
        static_cast<QVBoxLayout*>(m_body->layout())->setSpacing(m_stacked ? gap : 0);
    }
    layoutLine();
    // Caps the value at 55% of the line so that a long one cannot crowd out the title: a line of
    // 400 allows 220.
    if (m_valueView) m_valueView->setMaximumWidth(int(0.55 * std::max(0, m_line->width())));
}

void SettingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cap is a share of the line's width, so it is worked out again when the row changes size.
    if (m_valueView) m_valueView->setMaximumWidth(int(0.55 * std::max(0, m_line->width())));
}

void SettingRow::setDisabled(bool disabled)
{
    m_options.disabled = disabled;
    applyOff();
}

void SettingRow::setNote(const QString& note)
{
    m_options.note = note;
    // The label is created with the first note that is not empty and styled at once through
    // restyleNow, since no look change may follow. Later calls change its text and hide it when
    // empty. An empty note with no label yet creates nothing.
    if (!m_noteView && !note.isEmpty()) {
        auto* view = new QLabel(note, m_column);
        view->setWordWrap(true);
        m_noteView = view;
        m_column->layout()->addWidget(view);
        restyleNow(this);
    } else if (auto* label = qobject_cast<QLabel*>(m_noteView)) {
        label->setText(note);
        label->setVisible(!note.isEmpty());
    }
    // The note doubles as the accessible description while the row is off, so a new note has to be
    // passed on here too.
    applyOff();
}

void SettingRow::setValue(const QString& value)
{
    m_options.value = value;
    if (auto* view = qobject_cast<verrin::TextView*>(m_valueView)) {
        view->setText(value);
        view->setVisible(!value.isEmpty());
    } else if (!value.isEmpty()) {
        // A new view must be placed and styled, which is why the line is laid out again; an
        // existing one keeps its place and only its text and visibility change.
        m_valueView = new verrin::TextView(value, {}, m_line);
        static_cast<verrin::TextView*>(m_valueView)->setAlignment(Qt::AlignRight);
        layoutLine();
        restyleNow(this);
    }
}

// The title is held in several places: the visible text, the mark used for finding the row and, on
// a tappable row, the press label. They must change together.
void SettingRow::setTitle(const QString& title)
{
    m_options.title = title;
    m_titleText->setText(title);
    m_mark->setLabel(title);
    if (m_press) m_press->setLabel(title);
}

double SettingRow::opacity() const
{
    // The same 0.5 is written out in applyOff(), so change both together.
    return isOff() ? 0.5 : 1.0;
}

// Brings the widgets in line with isOff() and can be called repeatedly. A tappable row loses its
// handler and gets it back from the options; another row shuts the mouse and keyboard focus out of
// its whole body, as its controls take input themselves.
void SettingRow::applyOff()
{
    const bool off = isOff();
    if (m_press) {
        m_press->setOnPress(off ? std::function<void()>() : m_options.onTap);
    } else {
        m_body->setAttribute(Qt::WA_TransparentForMouseEvents, off);
        holdFocus(m_body, off);
    }
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect());
    if (off) {
        if (!fade) {
            fade = new QGraphicsOpacityEffect(m_body);
            m_body->setGraphicsEffect(fade);
        }
        fade->setOpacity(0.5);
    } else if (fade) {
        // Qt deletes the effect when it is replaced, so the next time the row goes off a new one
        // is made. Without an effect the row is painted directly again.
        m_body->setGraphicsEffect(nullptr);
    }
    setAccessibleDescription(off ? m_options.note : QString());
}

// SettingRowBox

SettingRowBox::SettingRowBox(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    // A starting padding that holds until the first look callback replaces it with the theme's.
    layout->setContentsMargins(12, 12, 12, 12);
    if (child) layout->addWidget(child);
    onLook(this, [layout](const verrin::Tokens& t) {
        const int gap = px(t.space(3));
        layout->setContentsMargins(gap, gap, gap, gap);
    });
}

// PaneSection

namespace {

// The surface behind a section's rows. `rows` and `rules` run in parallel, where rules[i] says
// whether a line is drawn above rows[i]; PaneSection fills both, and layCard() must leave a gap
// for each rule because the card paints beneath its children.
class SectionCard : public QWidget {
public:
    explicit SectionCard(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setProperty(kCardProperty, true);
    }

    QList<QWidget*> rows;
    QList<bool> rules;
    QColor paper;
    QColor rule;
    double hairline = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double radius = property("radius").toDouble();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.setClipPath(shape);
        painter.fillRect(rect(), paper);
        for (int i = 0; i < rows.size(); ++i) {
            // value(i) gives false past the end of the list, so painting before layCard() has
            // filled the rules simply draws none.
            if (!rules.value(i) || !rows[i]) continue;
            // The band over the row's top edge, in the gap the row was moved down by.
            const double top = rows[i]->geometry().top() - hairline;
            // With a hairline of 0.5 and a row starting at 61, the line covers 60.5 to 61, at the
            // lower edge of the one-pixel gap.
            painter.fillRect(QRectF(0, top, width(), hairline), rule);
        }
    }
};

}  // namespace

PaneSection::PaneSection(Options options, QWidget* parent)
    : QWidget(parent), m_title(std::move(options.title)), m_header(options.header), m_footer(options.footer),
      m_rows(std::move(options.rows))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_column = new QWidget();
    m_column->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_title && !m_title->isEmpty()) {
        auto* caption = new ClampedText(m_title->toUpper(), 1000, m_column);
        caption->setAccessibleName(*m_title);  // read as given, not in capitals
        verrin::setHeading(caption);
        m_caption = caption;
        column->addWidget(caption);
    }
    if (m_header) {
        // From here on the member points to the wrapper, not to the widget passed in; restyle
        // relies on this when it casts to CaptionBox. The footer is treated the same way.
        m_header = new CaptionBox(m_header, m_column);
        column->addWidget(m_header);
    }
    auto* card = new SectionCard(m_column);
    m_card = card;
    // Gives the card a style scope of its own, so its tokens can differ from the section's;
    // restyle reads them through the card.
    m_cardScope = new verrin::VerrinScope(card, {}, {QStringLiteral("setk__card")});
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    for (QWidget* row : std::as_const(m_rows)) {
        // Each row must be a real widget here. The card becomes its parent, while its place in the
        // layout is given later by layCard().
        row->setParent(card);
        card->rows.append(row);
    }
    column->addWidget(card);
    if (m_footer) {
        m_footer = new CaptionBox(m_footer, m_column);
        column->addWidget(m_footer);
    }

    // With no title nothing registers; an empty title registers an empty label.
    m_mark = new SettingsFindableMark(m_title, m_column);
    auto* rise = new SettingsRise(m_mark, this);
    // rise() and restyle look the widget up by this name among the direct children, so it must
    // match the name used there.
    rise->setObjectName(QStringLiteral("rise"));
    outer->addWidget(rise);
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

QList<bool> PaneSection::rules() const
{
    // A hidden row takes no place: the rule goes between the shown rows around it.
    QList<bool> out;
    QWidget* above = nullptr;
    for (QWidget* row : m_rows) {
        // isHidden() tells whether the row itself was hidden. isVisible() would be false for each
        // row while the section is not yet on screen, and all rules would be lost.
        const bool shown = row && !row->isHidden();
        // A rule needs a pane row on both sides. For pane rows A, B, C with B hidden the result is
        // false, false, true: C gets a line because A is the last shown row above it. A shown
        // widget that is not a pane row has no line on either side.
        out.append(shown && above && PaneRow::is(row) && PaneRow::is(above));
        if (shown) above = row;
    }
    return out;
}

void PaneSection::setRowShown(QWidget* row, bool shown)
{
    // isHidden() differs from `shown` exactly when the row is already in the wanted state: a
    // visible row has isHidden() false, so asking to show it returns here. Unknown rows are
    // ignored too.
    if (!row || !m_rows.contains(row) || row->isHidden() != shown) return;
    row->setVisible(shown);
    layCard();
}

// Lays the rows out again with a gap above each row that has a rule. Hidden rows are added as
// well, since Qt's layouts give them no room. It must run after any change to visibility or to the
// hairline.
void PaneSection::layCard()
{
    auto* card = static_cast<SectionCard*>(m_card);
    card->rules = rules();
    auto* rows = static_cast<QVBoxLayout*>(card->layout());
    while (QLayoutItem* item = rows->takeAt(0)) delete item;
    // Layout gaps are whole pixels, so the hairline is rounded and kept to at least 1: 0.4 and 0.5
    // give 1, and 1.5 gives 2. At 0 the rule would have no gap and the row would cover it.
    const int band = std::max(1, int(std::lround(card->hairline)));
    for (int i = 0; i < m_rows.size(); ++i) {
        if (card->rules[i]) rows->addSpacing(band);
        rows->addWidget(m_rows[i]);
    }
    card->update();
}

QWidget* PaneSection::rise() const
{
    auto* rise = findChild<SettingsRise*>(QStringLiteral("rise"), Qt::FindDirectChildrenOnly);
    // Null until the animation has started, so a section outside a pane reports no rise.
    return rise && rise->started() ? rise : nullptr;
}

void PaneSection::restyle(const verrin::Tokens& t)
{
    const double gap = t.space(2);
    const int inset = px(gap);
    const double ratio = t.cssContext().pixelRatio > 0 ? t.cssContext().pixelRatio : 1;
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());

    // Rebuild the column's spacing: the gap after the caption and the header, before the footer.
    while (column->count()) {
        // Frees the items and the small box layouts from an earlier run. The widgets belong to the
        // column widget, so they survive and are added again below.
        QLayoutItem* item = column->takeAt(0);
        delete item;
    }
    if (m_caption) {
        const double size = t.lenOf(QStringLiteral("0.72rem"));
        PageTextOptions caps;
        caps.weight = QStringLiteral("semibold");
        caps.color = t.color(token::ink3);
        // The tracking is resolved against the caption's own size, so the letter spacing scales
        // with it and not with the page text.
        caps.tracking = t.len(token::trackingCaps, size);
        static_cast<ClampedText*>(m_caption)->setStyle(pageText(t, size, caps));
        m_caption->setContentsMargins(0, 0, 0, 0);
        auto* box = new QHBoxLayout();
        box->setContentsMargins(inset, 0, inset, 0);
        box->addWidget(m_caption);
        column->addLayout(box);
        column->addSpacing(inset);
    }
    PageTextOptions caption;
    caption.color = t.color(token::ink2);
    caption.height = t.number(verrin::token::leadingSm);
    const verrin::TextStyle captionStyle = pageText(t, t.fontSize(QStringLiteral("sm")), caption);
    if (m_header) {
        static_cast<CaptionBox*>(m_header)->apply(captionStyle, ratio);
        auto* box = new QHBoxLayout();
        box->setContentsMargins(inset, 0, inset, 0);
        box->addWidget(m_header);
        column->addLayout(box);
        column->addSpacing(inset);
    }
    column->addWidget(m_card);
    if (m_footer) {
        static_cast<CaptionBox*>(m_footer)->apply(captionStyle, ratio);
        column->addSpacing(inset);
        auto* box = new QHBoxLayout();
        box->setContentsMargins(inset, 0, inset, 0);
        box->addWidget(m_footer);
        column->addLayout(box);
    }

    // The card: its colour, corners and the rules between rows.
    auto* card = static_cast<SectionCard*>(m_card);
    // The card's own scope may give other values than the section's, so its tokens are preferred;
    // the section's serve when the card has none.
    const auto cardTokens = verrin::VerrinTheme::maybeOf(card);
    const verrin::Tokens& inside = cardTokens ? *cardTokens : t;
    card->paper = verrin::qcolorOf(inside.color(token::paper2));
    card->rule = verrin::qcolorOf(inside.color(token::rule));
    card->hairline = inside.len(verrin::token::hairline);
    // Set before layCard(), which repaints the card. The card's painting and the rows' press clip
    // both read this property, so they share the same corners.
    card->setProperty("radius", inside.radius(QStringLiteral("lg")));
    layCard();

    auto* rise = findChild<SettingsRise*>(QStringLiteral("rise"), Qt::FindDirectChildrenOnly);
    // Starts once, and only inside a pane. The delay index comes from the section's position in
    // the pane, so the sections can rise in order.
    if (rise && !rise->started() && SettingsPaneScope::maybeOf(this)) rise->start(riseIndexFor(panePosition(this)));
}

}  // namespace velan
