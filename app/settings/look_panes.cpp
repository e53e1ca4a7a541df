/*
 * Builds the three look panes as plain descriptions whose controls are made only when a page shows
 * them. Each control takes its first value from AppState and writes a choice straight back; the
 * segmented controls, swatches and emoji picks also listen to AppState::changed, so they stay
 * right without a rebuild. Switch rows instead carry the value read when the pane was built. The
 * callbacks hold AppState as a raw pointer, so it must outlive the views made here. EmojiSamples
 * measures and paints one fixed line of emoji in a set's font.
 */
#include "settings/look_panes.h"

#include "components/segmented.h"
#include "core/app_state.h"
#include "core/emoji_sets.h"
#include "settings/kit/settings_pick.h"
#include "settings/settings_screen.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPair>
#include <QPointer>
#include <cmath>

namespace velan {

namespace {

// A segmented control that shows the preference `key` and stores a choice; it follows the
// preference itself, so a page that rebuilds its pane keeps it.
QWidget* lookSegmented(AppState* state, const QString& key, const QString& fallback, const QString& label,
                       const QList<QPair<QString, QString>>& choices)
{
    QList<verrin::VerrinSegmentedOption> options;
    for (const auto& [value, text] : choices) {
        verrin::VerrinSegmentedOption option;
        option.value = value;
        option.label = text;
        options << option;
    }
    auto* control = new verrin::VerrinSegmentedControl();
    control->setOptions(options);
    control->setSize(verrin::VerrinSegmentedSize::md);
    control->setSpring(verrin::Spring::snappy);
    control->setLabel(label);
    control->setValue(state->choice(key, fallback));
    // The choice goes to the preferences under the same key that setValue reads, so the control
    // keeps no separate copy of the truth.
    control->setOnChanged([state, key](const QString& value) { state->set(key, value); });
    // The control is the connection's context object, so Qt drops the connection when the control
    // is destroyed and the captured pointer is not used after that.
    QObject::connect(state, &AppState::changed, control,
                     [state, control, key, fallback]() { control->setValue(state->choice(key, fallback)); });
    return control;
}

PaneItem lookStackedRow(const LucideIcon* icon, const QString& title, std::function<QList<QWidget*>(QWidget*)> make)
{
    // Stacked rows get their control through `make`, which may be empty here and filled in by the
    // caller, as the bubbles row does.
    PaneItem row = PaneItem::row(icon, title);
    row.stacked = true;
    row.make = std::move(make);
    return row;
}

}  // namespace

QString shownBubble(const QString& stored, bool wallpaperPalette)
{
    // Only this one pairing is replaced: "wallpaper" without a palette gives "white", while
    // "wallpaper" with one, or any other id, comes back unchanged.
    if (stored == QLatin1String("wallpaper") && !wallpaperPalette) return QStringLiteral("white");
    return stored;
}

SettingsPane appearancePane(SettingsModel& model, const AppearanceViews& views, bool onPhone)
{
    AppState* state = &model.state();
    PaneItem theme = lookStackedRow(&icons::sunMoon, QStringLiteral("Theme"), [state](QWidget*) {
        return QList<QWidget*>{lookSegmented(state, QStringLiteral("theme"), QStringLiteral("system"),
                                             QStringLiteral("Theme"),
                                             {{QStringLiteral("system"), QStringLiteral("System")},
                                              {QStringLiteral("light"), QStringLiteral("Light")},
                                              {QStringLiteral("dark"), QStringLiteral("Dark")}})};
    });

    PaneItem bubbles = lookStackedRow(&icons::messageSquare, QStringLiteral("Your bubbles"), {});
    // Without a swatches function the row keeps an empty `make` and shows its title alone.
    if (views.swatches) {
        bubbles.make = [state, views](QWidget* context) -> QList<QWidget*> {
            // Read once per view, so the first selection and every later one follow the same
            // palette rule.
            const bool palette = views.wallpaperPalette;
            QWidget* swatches = views.swatches(context, shownBubble(state->bubble(), palette),
                                               [state](const QString& id) { state->setBubble(id); });
            // A factory may return null; leaving here avoids connecting to a null context and puts
            // no null widget in the list.
            if (!swatches) return {};
            if (views.select) {
                // The function is copied into the connection, since the pane description may be
                // gone while the swatches are still on screen. The connection itself ends with the
                // swatches.
                const auto select = views.select;
                QObject::connect(state, &AppState::changed, swatches, [state, swatches, select, palette]() {
                    select(swatches, shownBubble(state->bubble(), palette));
                });
            }
            return {swatches};
        };
    }
    // Built in pieces with no full stop until the last one, so the wallpaper clause can continue
    // the sentence: "...black and white, and Wallpaper is...", then ". A conversation can...".
    QString bubbleCaption = QStringLiteral("The colour of your own bubbles in every conversation. Velan is Velan "
                                           "Keyboard's teal, Ink is the page's own black and white");
    if (views.wallpaperPalette)
        bubbleCaption += QStringLiteral(", and Wallpaper is the accent Android takes from this phone's wallpaper");
    bubbleCaption += QStringLiteral(". A conversation can have a colour of its own, from the cog at its top.");

    PaneItem size = lookStackedRow(&icons::type, QStringLiteral("Text size"), [state](QWidget*) {
        return QList<QWidget*>{lookSegmented(state, QStringLiteral("text_size"), QStringLiteral("default"),
                                             QStringLiteral("Text size"),
                                             {{QStringLiteral("small"), QStringLiteral("Small")},
                                              {QStringLiteral("default"), QStringLiteral("Default")},
                                              {QStringLiteral("large"), QStringLiteral("Large")},
                                              {QStringLiteral("larger"), QStringLiteral("Larger")}})};
    });
    QList<PaneItem> text{size};
    if (views.preview) {
        const auto preview = views.preview;
        // The shape is a constant, so a page that rebuilds this pane keeps the sample conversation
        // it already has instead of making it again.
        text << PaneItem::views(QStringLiteral("preview"), [preview](QWidget* context) {
            QWidget* made = preview(context);
            return made ? QList<QWidget*>{made} : QList<QWidget*>();
        });
    }
    return {
        PaneItem::card(QStringLiteral("Theme"), {theme}),
        PaneItem::card(QStringLiteral("Bubbles"), {bubbles}, {}, bubbleCaption),
        PaneItem::card(QStringLiteral("Text"), text, {},
                       onPhone ? QStringLiteral("The size of the words in a message. Everything else follows "
                                                "Android's own font size.")
                               : QStringLiteral("The size of the words in a message.")),
    };
}

SettingsPane emojiPane(SettingsModel& model)
{
    AppState* state = &model.state();
    QList<PaneItem> sets;
    for (const EmojiSet& set : emojiSets()) {
        PaneItem row = PaneItem::row(nullptr, set.label, set.description);
        // The id is copied because the callbacks run long after the loop's reference is gone; the
        // set is looked up again by id when the row is shown.
        const QString id = set.id;
        const QString label = QStringLiteral("Use ") + set.label + QStringLiteral(" emoji");
        row.make = [state, id, label](QWidget*) -> QList<QWidget*> {
            auto* pick = new Pick(state->emoji() == id, label, [state, id]() { state->setEmoji(id); });
            // Every row's pick hears every change and compares its own id. Going from set A to set
            // B therefore clears A's pick and marks B's, with no link between the two rows.
            QObject::connect(state, &AppState::changed, pick, [state, pick, id]() { pick->setSelected(state->emoji() == id); });
            // The order matters: the first view is the row's control, the second is the one placed
            // under the subtitle.
            return {pick, new EmojiSamples(emojiSet(id))};
        };
        sets << row;
    }
    PaneItem big = PaneItem::toggle(&icons::smile, QStringLiteral("Large emoji"),
                                    QStringLiteral("A message of one to three emoji and nothing else is drawn large, "
                                                   "with no bubble."),
                                    state->bigEmoji(), [state](bool on) { state->setFlag(QStringLiteral("big_emoji"), on); });
    return {
        PaneItem::card(QStringLiteral("Emoji set"), sets, {},
                       QStringLiteral("How emoji are drawn in this app. What the other person sees is drawn by their "
                                      "own phone.")),
        PaneItem::card(QStringLiteral("In a conversation"), {big}),
    };
}

SettingsPane effectsPane(QWidget* context, SettingsModel& model, const QList<EffectEntry>& effects)
{
    AppState* state = &model.state();
    PaneItem toggle = PaneItem::toggle(&icons::sparkles, QStringLiteral("Message effects"),
                                       QStringLiteral("Confetti for \"Congratulations\", balloons for \"Happy "
                                                      "birthday\", and more, as a message arrives or is sent."),
                                       state->effects(), [state](bool on) { state->setEffects(on); });
    // A row's callback can outlive the page, so it holds a guarded pointer. The host is looked up
    // at the tap, not now, and without a page or a host the tap does nothing.
    const QPointer<QWidget> page(context);
    QList<PaneItem> rows;
    for (const EffectEntry& entry : effects) {
        const int effect = entry.effect;
        // The preview plays whatever the switch says.
        rows << PaneItem::row(nullptr, entry.label, entry.triggers, [page, effect]() {
            if (EffectsHost* host = page ? EffectsHost::maybeOf(page) : nullptr) host->play(effect);
        });
    }
    return {
        PaneItem::card({}, {toggle}),
        PaneItem::card(QStringLiteral("Every effect"), rows,
                       QStringLiteral("Each with what sets it off. Tap one to play it here."),
                       QStringLiteral("An effect plays once, as its message arrives or is sent while the conversation "
                                      "is open. A message's menu can play it again.")),
    };
}

// ---- EmojiSamples

EmojiSamples::EmojiSamples(const EmojiSet& set, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emoji samples ") + set.id);
    // Loading must come before the question on the next line, whose answer decides whether font
    // merging is turned off.
    loadEmojiFont(set);
    m_own = emojiFontLoaded(set);
    // A set's own font draws every sample or shows what it lacks; one not installed draws
    // with the same fallback the conversations would use.
    if (set.family) m_font.setFamily(*set.family);
    // Stops Qt from filling missing glyphs from other fonts, which would make an incomplete set
    // look complete.
    if (m_own) m_font.setStyleStrategy(QFont::NoFontMerging);
    setAccessibleName(samples());
    onLook(this, [this](const verrin::Tokens& t) {
        // A length of 21.6 gives a line of ceil(28.08) = 29 and a font of 22 pixels. The font size
        // is kept at 1 or more because QFont rejects zero and negative pixel sizes. The size hint
        // depends on both, hence updateGeometry as well as a repaint.
        m_size = t.lenOf(QStringLiteral("1.35rem"));
        m_line = std::ceil(m_size * 1.3);
        m_font.setPixelSize(std::max(1, int(std::lround(m_size))));
        m_ink = verrin::qcolorOf(t.color(token::ink));
        updateGeometry();
        update();
    });
}

const QString& EmojiSamples::samples()
{
    // Besides single emoji the line has a heart with a variation selector, a thumb with a skin
    // tone, a family held together by zero-width joiners and a flag made of two regional letters,
    // so a font that lacks such sequences shows it here.
    static const QString line = QStringList{QStringLiteral("😀"),
                                            QStringLiteral("\u2764\uFE0F"),
                                            QStringLiteral("👍🏽"),
                                            QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                                            QStringLiteral("🇺🇸"),
                                            QStringLiteral("🎉"),
                                            QStringLiteral("👻")}
                                    .join(QLatin1Char(' '));
    return line;
}

QSize EmojiSamples::sizeHint() const
{
    // Measured with the same font and text that paintEvent uses, and rounded up so that the last
    // emoji is not cut. The minimum size is this hint too, so a layout does not squeeze the line.
    const QFontMetricsF metrics(m_font);
    return QSize(int(std::ceil(metrics.horizontalAdvance(samples()))), int(m_line));
}

void EmojiSamples::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_ink);
    // Centring only shows when the layout gives more height than the line needs.
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, samples());
}

}  // namespace velan
