/*
 * Builds the kit's text fields by translating their public options into VerrinFieldCoreOptions,
 * which the field core then lays out and runs. Construction reads tokens from the parent, because
 * the widget does not exist yet; later rebuilds read them from the field itself and hand the core
 * a complete new set of options. Token, parent and locale changes go through the same rebuild. The
 * search field also gives the core a callback that returns its magnifier and, while there is text,
 * its clear button. Both glyphs are stroked by one shared painter function.
 */
#include "components/input.h"

#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace verrin {
namespace {

const Color kInputTransparent{0, 0, 0, 0};

// The clear button's circle and glyph sizes.
constexpr double kClearCircle = 19.99995;
constexpr double kClearGlyph = 13.3333;

// Takes the colour by value, so the caller's copy keeps its alpha.
Color withAlpha(Color color, double alpha)
{
    color.alpha = alpha;
    return color;
}

// What a type implies before the options are applied. The rows in defaultsOf() are positional, so
// reordering these members changes the meaning of each row there.
struct TypeDefaults {
    TextInputType keyboard = TextInputType::text;
    bool obscure = false;
    bool suggestions = true;
    TextCapitalization capitalization = TextCapitalization::none;
    bool autocorrect = false;
    std::optional<TextInputAction> action;
};

// The switch has no default case, which lets a compiler warn when a new enumerator is not handled;
// the return after it covers values outside the enumeration.
TypeDefaults defaultsOf(VerrinInputType type)
{
    switch (type) {
    case VerrinInputType::text:
        return {TextInputType::text, false, true, TextCapitalization::sentences, true, std::nullopt};
    case VerrinInputType::search:
        return {TextInputType::text, false, true, TextCapitalization::sentences, true, TextInputAction::search};
    case VerrinInputType::password:
        return {TextInputType::visiblePassword, true, false, TextCapitalization::none, false, std::nullopt};
    case VerrinInputType::email: return {TextInputType::emailAddress, false, true, {}, false, std::nullopt};
    case VerrinInputType::number: return {TextInputType::number, false, true, {}, false, std::nullopt};
    case VerrinInputType::tel: return {TextInputType::phone, false, true, {}, false, std::nullopt};
    case VerrinInputType::url: return {TextInputType::url, false, true, {}, false, std::nullopt};
    }
    return {};
}

// The tokens a field about to be made under `parent` will read; no one becomes a dependant.
std::shared_ptr<const Tokens> tokensNear(QWidget* parent)
{
    // A scope can be found and still hold no tokens; that case falls through to the same fallback
    // as having no scope at all.
    if (TokenScope* scope = TokenScope::nearest(parent)) {
        if (auto found = scope->tokens()) return found;
    }
    return componentTokens(nullptr);
}

// A glyph slot: painted in one colour, never in the pointer's way.
class FieldGlyph : public QWidget {
public:
    FieldGlyph(FieldGlyphKind kind, QWidget* parent = nullptr) : QWidget(parent), m_kind(kind)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // A new size only asks the layout for room and a new colour only repaints, so calling this
    // again with equal values costs nothing. slotsFor() relies on that and calls it every time.
    void set(double size, const Color& color)
    {
        if (size != m_size) {
            m_size = size;
            updateGeometry();
        }
        if (color != m_color) {
            m_color = color;
            update();
        }
    }

    QSize sizeHint() const override
    {
        // Rounded up so a fractional font size is not cut: 13.5 asks for 14 by 14.
        const int side = int(std::ceil(m_size));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The glyph stays square and centred in whatever room it is given: in 20 by 16 the side is
        // 16 and the drawing starts 2 from the left.
        const double side = std::min(width(), height());
        painter.translate((width() - side) / 2, (height() - side) / 2);
        paintFieldGlyph(painter, QSizeF(side, side), m_kind, toQColor(m_color));
    }

private:
    FieldGlyphKind m_kind;
    double m_size = 16;
    Color m_color = fallbackColor(token::textSubtle);
};

// The round clear button at the end of the search field.
class ClearButton : public VerrinPressable {
public:
    // The order matters at the end: the ring caster must exist before the closing sync() can
    // refresh it, and that first sync jumps to the resting colours so a new button does not fade
    // in from unset ones.
    explicit ClearButton(std::function<void()> action, QWidget* parent = nullptr)
        : VerrinPressable(parent), m_circle([this]() { update(); }), m_glyph([this]() { update(); })
    {
        setOnPress(std::move(action));
        setHaptic(HapticKind::light);
        setButton(true);
        setFocusable(true);
        setAutofocus(false);
        setSkipSemantics(false);
        const int side = int(std::ceil(kClearCircle));
        setFixedSize(side, side);
        m_ring = new BoxCaster(this, [this](QPainter& painter, const QSizeF& size, QWidget*, const QPoint&) {
            paintRing(painter, size);
        });
        // One more than the 3-wide focus ring painted by paintRing(); widen both together, or the
        // ring may outgrow its reach.
        m_ring->setReach(4);
        connect(this, &VerrinPressable::pressStateChanged, this, [this]() { sync(true); });
        sync(false);
    }

    QSize sizeHint() const override { return size(); }

protected:
    // A hidden button takes its new colours at once, since nobody would see the fade.
    void optionsChanged() override { sync(isVisible()); }

    void showEvent(QShowEvent* event) override
    {
        VerrinPressable::showEvent(event);
        // Jumps to the current state, so a fade left over from before the button was hidden does
        // not play on as it appears.
        sync(false);
    }

    void paintFace(QPainter& painter, const QRectF& rect, const PressState&) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = rect.center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(m_circle.value()));
        painter.drawEllipse(centre, kClearCircle / 2, kClearCircle / 2);
        painter.save();
        // Puts the glyph's own origin half a glyph up and left of the centre: in a 20-pixel face
        // that is 10 - 6.66665, about 3.33, leaving equal margins all round.
        painter.translate(centre - QPointF(kClearGlyph / 2, kClearGlyph / 2));
        paintFieldGlyph(painter, QSizeF(kClearGlyph, kClearGlyph), FieldGlyphKind::clear, toQColor(m_glyph.value()));
        painter.restore();
    }

private:
    // Works out both colours from the press state and moves the fades there, gradually or at once.
    // Hover shows the circle and strengthens the glyph; focus alone strengthens only the glyph and
    // leaves the rest to the ring.
    void sync(bool animate)
    {
        const auto tokens = componentTokens(this);
        const PressState state = pressState();
        const bool highlighted = state.hovered || state.focused;
        const Color sunken = colorOr(*tokens, token::surfaceSunken);
        // Hidden is the same colour at zero alpha rather than transparent black, so both ends of
        // the fade share their colour channels and only the opacity differs.
        const Color circle = state.hovered ? sunken : withAlpha(sunken, 0);
        const Color glyph = highlighted ? colorOr(*tokens, token::text)
                                        : colorOr(*tokens, token::textSubtle);
        const auto timing = tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] {
            return MotionTiming{tokens->duration(token::durationFast),
                                tokens->curve(token::easeOut)};
        });
        if (animate) {
            m_circle.setTarget(circle, timing);
            m_glyph.setTarget(glyph, timing);
        } else {
            m_circle.jumpTo(circle);
            m_glyph.jumpTo(glyph);
        }
        // Null until the constructor has made the caster, so a sync() before that point skips it.
        // The ring is drawn by the caster, not by paintFace(), and needs its own update.
        if (m_ring) m_ring->update();
        update();
    }

    void paintRing(QPainter& painter, const QSizeF& size) const
    {
        // Tokens are read at each paint instead of being kept, so the ring needs only a repaint to
        // follow a change. The cast is there because this method is const and the lookup is given
        // a plain widget pointer.
        const auto tokens = componentTokens(const_cast<ClearButton*>(this));
        KitBoxPainter ring;
        ring.radius = tokenOr<double>(9999, [&] { return tokens->radius(QStringLiteral("full")); });
        if (pressState().focused) {
            ring.ring = colorOr(*tokens, token::accentSoft);
            ring.ringWidth = 3;
        }
        ring.paint(painter, size);
    }

    ColorFade m_circle;
    ColorFade m_glyph;
    BoxCaster* m_ring = nullptr;
};

}  // namespace

void paintFieldGlyph(QPainter& painter, const QSizeF& size, FieldGlyphKind kind, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is scaled with the grid: at the clear button's 13.3333 the factor is about 0.83, so
    // the 1.5 stroke comes out near 1.25. A size that is not square would stretch the glyph.
    painter.scale(size.width() / 16, size.height() / 16);
    QPen pen(color, 1.5);
    painter.setBrush(Qt::NoBrush);
    if (kind == FieldGlyphKind::search) {
        painter.setPen(pen);
        painter.drawEllipse(QPointF(7, 7), 4.5, 4.5);
        // The round cap joins the handle to the lens. The handle starts about 5.66 from the lens
        // centre while the lens stroke ends at 5.25; the cap adds 0.75 backwards, to about 4.91,
        // and closes the gap.
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(11, 11), QPointF(14.5, 14.5));
    } else {
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    }
    painter.restore();
}

// --- Field context -------------------------------------------------------------

VerrinFieldContext::VerrinFieldContext(QWidget* host) : QObject(host) {}

// Climbs from the widget itself to its top ancestor, looking only at direct children on each
// level. A recursive search would also find contexts belonging to unrelated branches below an
// ancestor. A null widget gives null.
VerrinFieldContext* VerrinFieldContext::maybeOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* found = w->findChild<VerrinFieldContext*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    }
    return nullptr;
}

// --- Input -----------------------------------------------------------------------

VerrinFieldCoreOptions inputCoreOptions(const Tokens& tokens, const VerrinInputOptions& options)
{
    const TypeDefaults defaults = defaultsOf(options.type);
    VerrinFieldCoreOptions core;
    core.size = options.size;
    // The spacing step grows with the size, and the fallback is 4 per step: sm gives 12, md 16 and
    // anything else 20.
    const int step = options.size == VerrinFieldSize::sm ? 3 : options.size == VerrinFieldSize::md ? 4 : 5;
    const double pad = tokenOr<double>(4.0 * step, [&] { return tokens.space(step); });
    core.padStart = core.padEnd = pad;
    core.look = &VerrinSearchField::lookOf;
    core.initialText = options.value.value_or(QString());
    core.onChanged = options.onChanged;
    core.controller = options.controller;
    core.focusNode = options.focusNode;
    core.placeholder = options.placeholder;
    core.autofocus = options.autofocus;
    core.maxLength = options.maxLength;
    core.onSubmitted = options.onSubmitted;
    core.semanticLabel = options.semanticLabel;
    // Hiding and suggestions follow the type alone, with no option to override them. The keyboard,
    // action, capitalisation and correction below prefer the caller's value and fall back to the
    // type's row.
    core.obscureText = options.type == VerrinInputType::password;
    core.enableSuggestions = options.type != VerrinInputType::password;
    core.keyboardType = options.keyboardType.value_or(defaults.keyboard);
    core.textInputAction = options.textInputAction ? options.textInputAction : defaults.action;
    core.textCapitalization = options.capitalization.value_or(defaults.capitalization);
    core.autocorrect = options.autocorrect.value_or(defaults.autocorrect);
    if (options.onBlur) {
        // Copied into the closure, because `options` is only a reference and the core may call
        // this long after it is gone.
        const auto onBlur = options.onBlur;
        core.onFocusChange = [onBlur](bool focused) {
            if (!focused) onBlur();
        };
    }
    return core;
}

// The base is initialised before m_input, so the options are read there first and moved only
// afterwards. The temporary token pointer lives until the base constructor returns, which keeps
// the dereferenced tokens valid throughout.
VerrinInput::VerrinInput(VerrinInputOptions options, QWidget* parent)
    : VerrinFieldCore(inputCoreOptions(*tokensNear(parent), options), parent), m_input(std::move(options))
{
    VerrinFieldContext::maybeOf(this);
}

void VerrinInput::setInputOptions(VerrinInputOptions options)
{
    m_input = std::move(options);
    build();
}

// Sends the whole set of options again, not just what changed, so it can follow any cause. Unlike
// the constructor it can look tokens up from the widget itself.
void VerrinInput::build()
{
    VerrinFieldContext::maybeOf(this);
    setOptions(inputCoreOptions(*componentTokens(this), m_input));
}

bool VerrinInput::event(QEvent* event)
{
    // The padding comes from the tokens.
    if (event->type() == tokensChangedEvent()) {
        build();
        return true;
    }
    // A new parent may sit under another token scope, so the padding is worked out again before
    // the core handles the event.
    if (event->type() == QEvent::ParentChange) build();
    return VerrinFieldCore::event(event);
}

// --- Search field ----------------------------------------------------------------

FieldLook VerrinSearchField::lookOf(const Tokens& tokens, const FieldStatus& status)
{
    FieldLook look;
    look.fill = colorOr(tokens, token::surface);
    // Focus wins over hover: a field that is both shows the focus border. The ring appears for
    // focus only, 3 wide.
    look.border = status.focused ? colorOr(tokens, token::focusRing)
                : status.hovered ? colorOr(tokens, token::borderStrong)
                                 : colorOr(tokens, token::border);
    look.ring = status.focused ? colorOr(tokens, token::accentSoft) : kInputTransparent;
    look.ringWidth = status.focused ? 3 : 0;
    return look;
}

QString VerrinSearchField::clearLabel(const QLocale& locale)
{
    // Only the language counts, not the territory, so pt_BR and pt_PT share one label.
    const QString language = QLocale::languageToCode(locale.language());
    if (language == u"es") return QStringLiteral("Borrar búsqueda");
    if (language == u"fr") return QStringLiteral("Effacer la recherche");
    if (language == u"de") return QStringLiteral("Suche löschen");
    if (language == u"ja") return QStringLiteral("検索をクリア");
    if (language == u"pt") return QStringLiteral("Limpar pesquisa");
    if (language == u"zh") return QStringLiteral("清空搜索");
    if (language == u"ar") return QStringLiteral("مسح البحث");
    return QStringLiteral("Clear search");
}

VerrinSearchField::VerrinSearchField(VerrinSearchFieldOptions options, QWidget* parent)
    : VerrinFieldCore(coreOptions(*tokensNear(parent), options, nullptr), parent), m_search(std::move(options))
{
    // The slots come once this field is whole.
    build();
}

void VerrinSearchField::setSearchOptions(VerrinSearchFieldOptions options)
{
    m_search = std::move(options);
    build();
}

// Unlike the constructor's call, this passes the field itself, which is what installs the slot
// callback.
void VerrinSearchField::build()
{
    VerrinFieldContext::maybeOf(this);
    setOptions(coreOptions(*componentTokens(this), m_search, this));
}

VerrinFieldCoreOptions VerrinSearchField::coreOptions(const Tokens& tokens, const VerrinSearchFieldOptions& options,
                                                      VerrinSearchField* field)
{
    VerrinFieldCoreOptions core;
    core.size = VerrinFieldSize::md;
    // Leaves room for the slots at both ends. By the fallback values, 12 plus a 16-pixel magnifier
    // and 8 plus the 20-pixel clear button each come to 28, within the 32.
    core.padStart = core.padEnd = tokenOr<double>(32, [&] { return tokens.space(8); });
    core.look = &VerrinSearchField::lookOf;
    core.initialText = options.value;
    core.onChanged = options.onChanged;
    core.placeholder = options.placeholder;
    // What it searches is all a reader can say of it.
    if (options.placeholder && !options.placeholder->isEmpty()) core.semanticLabel = options.placeholder;
    core.keyboardType = TextInputType::text;
    core.textInputAction = TextInputAction::search;
    core.textCapitalization = TextCapitalization::sentences;
    core.autocorrect = true;
    core.enableSuggestions = true;
    // Null while the base is being constructed: slotsFor() uses m_magnifier and m_clear, which do
    // not exist until VerrinFieldCore is complete.
    if (field) {
        core.fieldSlots = [field](VerrinFieldCore*, VerrinFieldHandle& handle) { return field->slotsFor(handle); };
    }
    return core;
}

// Returns the views for the current text, reusing those still alive. The pointers are QPointers,
// so a view deleted elsewhere reads as null and is made afresh.
QList<FieldSlot> VerrinSearchField::slotsFor(VerrinFieldHandle& handle)
{
    const auto tokens = componentTokens(this);
    QList<FieldSlot> views;
    if (!m_magnifier) m_magnifier = new FieldGlyph(FieldGlyphKind::search);
    // The cast holds because only a FieldGlyph is ever stored in m_magnifier. Size and colour are
    // set on each call so a kept glyph follows font and token changes.
    static_cast<FieldGlyph*>(m_magnifier.data())
        ->set(inheritedFontSize(this), colorOr(*tokens, token::textSubtle));
    views.append({tokenOr<double>(12, [&] { return tokens->space(3); }), std::nullopt, true, m_magnifier});

    if (handle.text().isEmpty()) {
        // The field deletes the button once it is no longer returned.
        m_clear = nullptr;
        return views;
    }
    if (!m_clear) {
        // Guards the press against a field that has already been destroyed. Otherwise the press
        // empties the text, and the next call here drops the button.
        QPointer<VerrinSearchField> self(this);
        m_clear = new ClearButton([self]() {
            if (self) self->handle().setValue(QString());
        });
    }
    // Set on each call, not just at creation, so a button kept across a locale change gets the new
    // language.
    m_clear->setLabel(clearLabel(locale()));
    views.append({std::nullopt, tokenOr<double>(8, [&] { return tokens->space(2); }), false, m_clear});
    return views;
}

bool VerrinSearchField::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        build();
        return true;
    }
    // The locale decides the clear button's label and the parent may decide the tokens, so either
    // one rebuilds before the core sees the event.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::ParentChange) build();
    return VerrinFieldCore::event(event);
}

}  // namespace verrin
