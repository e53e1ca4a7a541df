/*
 * Resolves design tokens within a tree of scopes and turns their text into numbers, colours,
 * shadows and text styles. Each scope keeps the declarations that select picked for it from the
 * shared sheet and asks its parent for the rest. A typed token read goes through require and
 * lookup, where substitute replaces var() and env() references; an evaluator then types the text,
 * and the scope caches the result. The shared settings are fixed once root() has built them, so a
 * different sheet or context needs a new tree.
 */
#include "tokens/tokens.h"

#include "tokens/guard.h"
#include "tokens/names.h"

#include <QLoggingCategory>
#include <QMutex>
#include <cmath>

Q_LOGGING_CATEGORY(lcTokens, "verrin.tokens")

namespace verrin {

// Settings common to a whole tree: child() hands the same pointer on. root() makes sure that sheet
// and typography are not null; faces may be empty.
struct Tokens::Private {
    std::shared_ptr<const TokenSheet> sheet;
    Env env;
    bool disableAnimations = false;
    CssContext context;
    std::shared_ptr<const VerrinTypography> typography;
    FaceMeasure faces;
};

// A resolved text, and whether a reference cycle was cut on the way (such a
// result depends on where the lookup started, so only the first asker keeps it).
struct Tokens::Resolved {
    std::optional<QString> value;
    bool cyclic = false;
};

namespace {

const QString kDashes = QStringLiteral("--");

QString dashed(const QString& name)
{
    return name.startsWith(kDashes) ? name : kDashes + name;
}

// A name character before var( or env( makes it the tail of a longer word, as in "myvar(", and no
// reference.
bool isReferenceEdge(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

// Free expressions have no natural bound, so their cache is emptied once it is full and never
// holds more than kExpressionCacheLimit entries.
template <typename V>
void storeBounded(QHash<QString, V>& cache, const QString& key, const V& value)
{
    if (cache.size() > kExpressionCacheLimit - 1) cache.clear();
    cache.insert(key, value);
}

// Hairlines land on whole device pixels and are never thinner than one.
double snapHairline(double v, double ratio)
{
    // Zero, negative and NaN values pass through, so a hairline set to 0 stays 0.
    if (!(v > 0) || !(ratio > 0)) return v;
    // The small addend keeps a product just under a whole number from losing a pixel. 1 at ratio
    // 1.5 becomes floor(1.5) / 1.5, one device pixel; 0.5 at ratio 1 is raised to 1 below.
    if (v * ratio >= 1) return std::floor(v * ratio + 0.000001) / ratio;
    return 1 / ratio;
}

const QSet<QString>& genericFamilies()
{
    static const QSet<QString> names{
        QStringLiteral("ui-sans-serif"), QStringLiteral("ui-monospace"), QStringLiteral("ui-serif"),
        QStringLiteral("system-ui"),     QStringLiteral("-apple-system"), QStringLiteral("segoe ui"),
        QStringLiteral("sf mono"),       QStringLiteral("sfmono-regular"), QStringLiteral("menlo"),
        QStringLiteral("sans-serif"),    QStringLiteral("serif"),          QStringLiteral("monospace")};
    return names;
}

QString unquoted(QString piece)
{
    if (piece.startsWith(u'\'') || piece.startsWith(u'"')) piece.remove(0, 1);
    if (piece.endsWith(u'\'') || piece.endsWith(u'"')) piece.chop(1);
    return piece;
}

}  // namespace

// Rounds ascent and descent separately in device pixels. For the typical face at size 14 and ratio
// 1.5, ascent 20.34 rounds to 20 and descent 5.09 to 5, which would cut the descent short, so they
// become 19 and 6 and the height stays 25 / 1.5. At ratio 1 nothing is moved. A ratio of 0 or less
// counts as 1.
LineBox normalLineBox(const FaceMetrics& face, double fontSize, double pixelRatio)
{
    const double r = pixelRatio > 0 ? pixelRatio : 1;
    const double exactDescent = face.descent * fontSize * r;
    double ascent = std::round(face.ascent * fontSize * r);
    double descent = std::round(exactDescent);
    if (r != 1 && descent < exactDescent - 0.0001) {
        descent += 1;
        ascent -= 1;
    }
    return {ascent / r, (ascent + descent) / r};
}

void reportTokenFailure(const std::exception& error)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const auto* css = dynamic_cast<const CssFormatException*>(&error);
    const QString text = css ? css->toString() : QString::fromUtf8(error.what());
    {
        // The lock ends before the log call, so a log handler that reports a token failure itself
        // does not wait on it.
        QMutexLocker lock(&mutex);
        if (reported.contains(text)) return;
        reported.insert(text);
    }
    qCWarning(lcTokens).noquote() << text;
}

// Holding the parent by shared pointer keeps every ancestor alive while a descendant may still ask
// it for a value.
Tokens::Tokens(std::shared_ptr<const Private> shared, std::shared_ptr<const Tokens> parent)
    : d(std::move(shared)), m_parent(std::move(parent))
{}

Tokens::~Tokens() = default;

std::shared_ptr<Tokens> Tokens::root(std::shared_ptr<const TokenSheet> sheet, const Attributes& attributes,
                                     const CssContext& context, const Env& env, bool disableAnimations,
                                     std::shared_ptr<const VerrinTypography> typography, FaceMeasure faces)
{
    auto shared = std::make_shared<Private>();
    // An empty sheet, and below it an empty typography, stands in for null, so later code can
    // dereference both without a check.
    shared->sheet = sheet ? std::move(sheet) : std::make_shared<const TokenSheet>();
    shared->env = env;
    shared->disableAnimations = disableAnimations;
    shared->context = context;
    shared->typography = typography ? std::move(typography) : std::make_shared<const VerrinTypography>();
    shared->faces = std::move(faces);
    std::shared_ptr<Tokens> tokens(new Tokens(std::move(shared), nullptr));
    tokens->m_attributes = attributes;
    // Null names mark this scope as the root. The attributes must be set first, since the rules
    // are tested against them.
    tokens->select(nullptr, nullptr);
    return tokens;
}

// Needs this scope to be owned by a shared pointer, because of shared_from_this. The merged
// attributes and classes decide which rules match, while only the newly given names decide which
// are asked for; a theme set again to the parent's value still counts as given.
std::shared_ptr<Tokens> Tokens::child(const Attributes& attributes, const Classes& classes) const
{
    std::shared_ptr<Tokens> tokens(new Tokens(d, shared_from_this()));
    tokens->m_attributes = m_attributes;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) tokens->m_attributes.insert(it.key(), it.value());
    tokens->m_classes = m_classes;
    tokens->m_classes.unite(classes);
    QSet<QString> names;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) names.insert(it.key());
    tokens->select(&names, &classes);
    return tokens;
}

// Own declarations: later rules win (higher specificity, then later order).
// A child takes only the rules addressed to what it adds; the rest falls
// through to its parent.
void Tokens::select(const QSet<QString>* attributeNames, const Classes* classes)
{
    const bool isChild = attributeNames != nullptr;
    for (const TokenRule& rule : d->sheet->rules) {
        if (rule.reducedMotion && !d->disableAnimations) continue;
        if (!rule.matches(m_attributes, m_classes)) continue;
        if (isChild) {
            if (!rule.asksFor(*attributeNames, *classes)) continue;
            if (rule.subject && !rule.aboutScope(*attributeNames, *classes)) continue;
        } else {
            // The root takes no rule with a class condition, even a negated one that its empty
            // class set would meet.
            const bool hasClass = std::any_of(rule.conditions.begin(), rule.conditions.end(),
                                              [](const TokenCondition& c) { return c.isClass; });
            if (hasClass) continue;
        }
        if (!rule.declarations) continue;
        for (auto it = rule.declarations->begin(); it != rule.declarations->end(); ++it) {
            m_own.insert(it.key(), it.value());
        }
    }
}

const std::shared_ptr<const TokenSheet>& Tokens::sheet() const { return d->sheet; }
const Env& Tokens::env() const { return d->env; }
bool Tokens::disableAnimations() const { return d->disableAnimations; }
const CssContext& Tokens::cssContext() const { return d->context; }
const std::shared_ptr<const VerrinTypography>& Tokens::typography() const { return d->typography; }

// Finds a name's text with its references replaced. If the parent has --a: var(--b) and --b: 1,
// and the child sets --b: 2, the child still reads --a as 1. A name declared here that cannot be
// resolved gives none and does not fall through to the parent. Misses are kept in m_raw too.
Tokens::Resolved Tokens::lookup(const QString& name, QSet<QString>& resolving, int nesting) const
{
    if (auto hit = m_raw.constFind(name); hit != m_raw.constEnd()) return {*hit, false};
    const bool first = resolving.isEmpty();
    Resolved out;
    if (auto own = m_own.constFind(name); own != m_own.constEnd()) {
        // Marked only while its own text is being resolved; after the removal, a second reference
        // to the same name elsewhere is no cycle.
        resolving.insert(name);
        out = substitute(*own, resolving, true, nesting);
        resolving.remove(name);
    } else if (m_parent) {
        // An inherited name is resolved where it is declared, against that scope's values.
        QSet<QString> fresh;
        out.value = m_parent->lookup(name, fresh, nesting).value;
    }
    // With --a: var(--b, 1) and --b: var(--a, 2), asking for --a first gives 2, but asking for --b
    // first gives 1. So a name met inside the cycle is not kept, only the one the lookup started
    // from.
    if (first || !out.cyclic) m_raw.insert(name, out.value);
    return out;
}

// Copies the text and replaces each var() and env(). In strict mode, used for declarations, one
// reference with neither value nor fallback voids the whole text; otherwise, as for expressions
// given to resolve(), it is left out and the rest stays.
Tokens::Resolved Tokens::substitute(const QString& text, QSet<QString>& resolving, bool strict, int nesting) const
{
    if (!text.contains(QLatin1String("var(")) && !text.contains(QLatin1String("env("))) return {text, false};
    if (++nesting > kMostNesting)
        css_detail::fail(QStringLiteral("var() nested deeper than %1 in %2").arg(kMostNesting).arg(css_detail::quoted(text)));
    Resolved out{QString(), false};
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView at = QStringView(text).mid(i);
        const bool isVar = at.startsWith(QLatin1String("var("));
        const bool isEnv = !isVar && at.startsWith(QLatin1String("env("));
        if ((!isVar && !isEnv) || (i > 0 && isReferenceEdge(text[i - 1]))) {
            result += text[i++];
            continue;
        }
        const qsizetype argStart = i + 4;
        qsizetype end = argStart;
        int depth = 1;
        for (; end < text.size(); ++end) {
            if (text[end] == u'(') {
                ++depth;
            } else if (text[end] == u')' && --depth == 0) {
                break;
            }
        }
        const QStringView argument = QStringView(text).mid(argStart, end - argStart);
        i = end + 1;

        qsizetype comma = -1;
        int level = 0;
        // Only the first comma outside parentheses separates, so var(--a, rgb(1, 2, 3)) has the
        // fallback "rgb(1, 2, 3)".
        for (qsizetype k = 0; k < argument.size() && comma < 0; ++k) {
            if (argument[k] == u'(') ++level;
            if (argument[k] == u')') --level;
            if (argument[k] == u',' && level == 0) comma = k;
        }
        const QString name = (comma < 0 ? argument : argument.left(comma)).trimmed().toString();
        std::optional<QString> fallback;
        if (comma >= 0) fallback = argument.mid(comma + 1).trimmed().toString();

        std::optional<QString> value;
        if (isEnv) {
            if (auto e = d->env.constFind(name); e != d->env.constEnd()) value = *e;
        } else if (resolving.contains(name)) {
            // The name is already being resolved further up, so this reference has no value and
            // its fallback, if given, takes over.
            out.cyclic = true;
        } else {
            const Resolved inner = lookup(name, resolving, nesting);
            value = inner.value;
            out.cyclic = out.cyclic || inner.cyclic;
        }
        if (!value && fallback) {
            const Resolved inner = substitute(*fallback, resolving, strict, nesting);
            value = inner.value;
            out.cyclic = out.cyclic || inner.cyclic;
        }
        if (!value) {
            if (strict) return {std::nullopt, out.cyclic};
            continue;
        }
        // Checked before the append, because references multiply text: ten tokens that each name
        // the next one twice make 1024 copies of the eleventh.
        if (result.size() + value->size() > kMostValueLength) {
            css_detail::fail(QStringLiteral("a value longer than %1 characters in %2")
                                 .arg(kMostValueLength)
                                 .arg(css_detail::quoted(text.left(200))));
        }
        result += *value;
    }
    // Copied characters count too.
    if (result.size() > kMostValueLength) {
        css_detail::fail(QStringLiteral("a value longer than %1 characters in %2")
                             .arg(kMostValueLength)
                             .arg(css_detail::quoted(text.left(200))));
    }
    out.value = std::move(result);
    return out;
}

std::optional<QString> Tokens::raw(const TokenName& token) const
{
    const QString& name = token.text();
    QSet<QString> resolving;
    return lookup(dashed(name), resolving, 0).value;
}

QString Tokens::resolve(const QString& text) const
{
    QSet<QString> resolving;
    return substitute(text, resolving, false, 0).value.value_or(QString());
}

// Base of the typed token reads: unknown, unresolvable and empty values all raise. The readers
// call it before they store anything, so a failed read leaves no typed entry and raises again next
// time.
QString Tokens::require(const QString& name) const
{
    const QString key = dashed(name);
    QSet<QString> resolving;
    std::optional<QString> value = lookup(key, resolving, 0).value;
    if (!value || value->isEmpty()) throw CssFormatException(QStringLiteral("no token \"%1\"").arg(key));
    return *value;
}

double Tokens::len(const TokenName& token, std::optional<double> em) const
{
    const QString& name = token.text();
    // A length read with an explicit em depends on that em, so it neither uses nor fills the
    // cache.
    if (!em) {
        if (auto hit = m_len.constFind(name); hit != m_len.constEnd()) return *hit;
    }
    double value = evalNumber(require(name), em ? d->context.withEm(*em) : d->context);
    if (name == u"verrin-hairline") value = snapHairline(value, d->context.pixelRatio);
    if (!em) m_len.insert(name, value);
    return value;
}

double Tokens::space(int step) const
{
    return len(TokenName(QStringLiteral("verrin-space-") + QString::number(step)));
}

double Tokens::radius(const QString& name) const
{
    return len(TokenName(QStringLiteral("verrin-radius-") + name));
}

double Tokens::fontSize(const QString& name) const
{
    return len(TokenName(QStringLiteral("verrin-font-size-") + name));
}

// Rounds to the nearest hundred within 100 to 900: 550 gives round(5.5) - 1 = 5 and so 600, while
// 1000 is held at 900.
int Tokens::weight(const QString& name) const
{
    const double w = len(TokenName(QStringLiteral("verrin-font-weight-") + name));
    double step = std::round(w / 100) - 1;
    // Written as a negation so that NaN also ends up at 100.
    if (!(step >= 0)) step = 0;
    if (step > 8) step = 8;
    return (int(step) + 1) * 100;
}

Color Tokens::color(const TokenName& token) const
{
    const QString& name = token.text();
    if (auto hit = m_color.constFind(name); hit != m_color.constEnd()) return *hit;
    const Color value = evalColor(require(name), d->context).toColor();
    m_color.insert(name, value);
    return value;
}

Curve Tokens::curve(const TokenName& token) const
{
    const QString& name = token.text();
    if (auto hit = m_curve.constFind(name); hit != m_curve.constEnd()) return *hit;
    const Curve value = evalCurve(require(name));
    m_curve.insert(name, value);
    return value;
}

std::chrono::microseconds Tokens::duration(const TokenName& token) const
{
    const QString& name = token.text();
    if (auto hit = m_duration.constFind(name); hit != m_duration.constEnd()) return *hit;
    const auto value = evalDuration(require(name));
    m_duration.insert(name, value);
    return value;
}

QStringList Tokens::families(const TokenName& token) const
{
    const QString& name = token.text();
    if (auto hit = m_families.constFind(name); hit != m_families.constEnd()) return *hit;
    QStringList value;
    for (const QString& piece : splitTop(require(name), u',')) {
        // Quotes come off before the generic names are dropped, so a quoted generic goes too. The
        // other families keep their order, and the list may end up empty.
        const QString family = unquoted(piece);
        if (!genericFamilies().contains(family.toLower())) value.append(family);
    }
    m_families.insert(name, value);
    return value;
}

QList<CssShadow> Tokens::cssShadows(const TokenName& token) const
{
    const QString& name = token.text();
    if (auto hit = m_cssShadows.constFind(name); hit != m_cssShadows.constEnd()) return *hit;
    const QList<CssShadow> value = evalShadows(require(name), d->context);
    m_cssShadows.insert(name, value);
    return value;
}

QList<BoxShadow> Tokens::shadow(const TokenName& token) const
{
    const QString& name = token.text();
    if (auto hit = m_shadow.constFind(name); hit != m_shadow.constEnd()) return *hit;
    QList<BoxShadow> value;
    for (const CssShadow& layer : cssShadows(token)) {
        if (!layer.inset) value.append(layer.toBoxShadow());
    }
    m_shadow.insert(name, value);
    return value;
}

double Tokens::lenOf(const QString& expression) const
{
    if (auto hit = m_lenOf.constFind(expression); hit != m_lenOf.constEnd()) return *hit;
    const double value = evalNumber(resolve(expression), d->context);
    storeBounded(m_lenOf, expression, value);
    return value;
}

Color Tokens::colorOf(const QString& expression, const std::optional<Color>& current) const
{
    // The result depends on the given current colour, so this path skips the cache, whose key is
    // the expression alone.
    if (current) {
        return evalColor(resolve(expression), d->context, Oklch::fromColor(*current)).toColor();
    }
    if (auto hit = m_colorOf.constFind(expression); hit != m_colorOf.constEnd()) return *hit;
    const Color value = evalColor(resolve(expression), d->context).toColor();
    storeBounded(m_colorOf, expression, value);
    return value;
}

QList<BoxShadow> Tokens::shadowOf(const QString& shadows) const
{
    QList<BoxShadow> value;
    for (const CssShadow& layer : evalShadows(resolve(shadows), d->context)) {
        if (!layer.inset) value.append(layer.toBoxShadow());
    }
    return value;
}

TextStyle Tokens::text(const QString& step, const std::optional<Color>& color, const QString& weight) const
{
    const double size = fontSize(step);
    TextOptions options;
    options.height = len(TokenName(QStringLiteral("verrin-leading-") + step));
    // Tracking is read against the step's own size, so 0.02em at size 20 gives 0.4.
    options.tracking = len(TokenName(QStringLiteral("verrin-tracking-") + step), size);
    options.inherit = true;
    return textAt(color, weight, size, options);
}

TextStyle Tokens::textAt(const std::optional<Color>& color, const QString& weight, double size,
                         const TextOptions& options) const
{
    const QStringList list = families(options.mono ? token::fontMono : token::fontSans);
    const VerrinTypography& typography = *d->typography;

    TextStyle style;
    if (!list.isEmpty()) style.fontFamily = list.front();
    QStringList fallback = list.mid(1);
    // The sheet's own families come first, then the theme's extras for each of them, the main
    // family included.
    for (const QString& family : list) fallback += typography.fallbacks.value(family);
    if (!fallback.isEmpty()) style.fontFamilyFallback = fallback;
    if (!options.mono && !typography.features.isEmpty()) style.fontFeatures = typography.features;

    style.fontWeight = this->weight(weight);
    // The axis takes the token's exact value while fontWeight is rounded: 550 gives 600 above and
    // 550 here.
    style.fontVariations.append({QStringLiteral("wght"), len(TokenName(QStringLiteral("verrin-font-weight-") + weight))});
    if (!options.mono) style.fontVariations.append({QStringLiteral("opsz"), size});

    style.color = color ? *color : this->color(token::text);
    style.inherit = options.inherit;
    style.fontSize = size;
    style.letterSpacing = options.tracking;
    style.height = options.height;
    style.evenLeading = true;

    // Comes last because the measure is given the filled-in style. The natural line box becomes a
    // multiple of the size: the typical face at size 16 and ratio 1 gives 20 / 16 = 1.25. The size
    // test keeps the division from meeting 0.
    if (!options.height && size > 0) {
        const FaceMetrics face = d->faces ? d->faces(style) : FaceMetrics::typical();
        style.height = normalLineBox(face, size, d->context.textPixelRatio).height / size;
    }
    return style;
}

// Attributes are copied into each child, so this also sees a theme set by an ancestor; with no
// theme at all it is false.
bool Tokens::isDark() const
{
    return m_attributes.value(QStringLiteral("theme")) == u"dark";
}

}  // namespace verrin
