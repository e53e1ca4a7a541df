/*
 * Turns CSS-like text into one sorted list of token rules and tells whether a rule applies to a
 * scope. parseAll strips comments, then import and charset statements, and hands the rest to
 * readBlocks, which finds brace blocks, reads their declarations and makes one rule for each
 * selector it understands. All texts append to the same list, so a rule's order spans them, and a
 * final sort puts the list in cascade order. Scopes then use the tests on TokenRule to pick their
 * declarations.
 */
#include "tokens/sheet.h"

#include "tokens/values.h"

#include <algorithm>

namespace verrin {

namespace {

bool isSplitBlank(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

QString withoutComments(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("/*"), at);
        if (open < 0) {
            out += QStringView(text).mid(at);
            break;
        }
        out += QStringView(text).mid(at, open - at);
        const qsizetype close = text.indexOf(QLatin1String("*/"), open + 2);
        if (close < 0) break;  // an unclosed comment runs to the end
        at = close + 2;
    }
    return out;
}

// Drops "@import …;" and "@charset …;" statements. One without its ";" stays
// and is later skipped as an at-rule prelude.
QString withoutStatements(const QString& text)
{
    static const QLatin1String imp("@import");
    static const QLatin1String chr("@charset");
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    qsizetype nextImport = text.indexOf(imp);
    qsizetype nextCharset = text.indexOf(chr);
    for (;;) {
        // Cuts at whichever keyword comes first; -1 means there is no more of that kind, so it
        // must not reach std::min.
        const qsizetype start = nextImport < 0 ? nextCharset : (nextCharset < 0 ? nextImport : std::min(nextImport, nextCharset));
        const qsizetype semi = start < 0 ? -1 : text.indexOf(u';', start);
        // With no keyword left, or no semicolon after the next one, the rest is copied unchanged.
        if (semi < 0) {
            out += QStringView(text).mid(at);
            return out;
        }
        out += QStringView(text).mid(at, start - at);
        at = semi + 1;
        // A statement may hide another keyword; both are gone with it.
        if (nextImport >= 0 && nextImport < at) nextImport = text.indexOf(imp, at);
        if (nextCharset >= 0 && nextCharset < at) nextCharset = text.indexOf(chr, at);
    }
}

std::shared_ptr<const Declarations> readDeclarations(QStringView body)
{
    Declarations out;
    // splitTop keeps a semicolon inside parentheses, as in url(data:a;b), within its value. A name
    // declared twice in one block keeps the later value.
    for (const QString& piece : splitTop(body, u';')) {
        if (!piece.startsWith(QLatin1String("--"))) continue;
        // Only the first colon separates, so a value may hold further colons.
        const qsizetype colon = piece.indexOf(u':');
        if (colon < 0) continue;
        out.insert(piece.left(colon).trimmed(), piece.mid(colon + 1).simplified());
    }
    if (out.isEmpty()) return nullptr;
    return std::make_shared<const Declarations>(std::move(out));
}

// [data-NAME] or [data-NAME=VALUE] at `at`; VALUE may be quoted, the quotes need not match.
std::optional<TokenCondition> readAttribute(QStringView s, qsizetype& at)
{
    static const QLatin1String open("[data-");
    if (!s.mid(at).startsWith(open)) return std::nullopt;
    qsizetype i = at + open.size();
    const qsizetype nameStart = i;
    while (i < s.size() && isNameChar(s[i])) ++i;
    if (i == nameStart) return std::nullopt;
    TokenCondition cond;
    cond.name = s.mid(nameStart, i - nameStart).toString();
    if (i < s.size() && s[i] == u'=') {
        ++i;
        if (i < s.size() && (s[i] == u'\'' || s[i] == u'"')) ++i;
        const qsizetype valueStart = i;
        while (i < s.size() && s[i] != u'\'' && s[i] != u'"' && s[i] != u']') ++i;
        cond.value = s.mid(valueStart, i - valueStart).toString();
        if (i < s.size() && (s[i] == u'\'' || s[i] == u'"')) ++i;
    }
    if (i >= s.size() || s[i] != u']') return std::nullopt;
    // `at` moves only here, so a failed read leaves the caller's position alone.
    // [data-theme='dark'] gives the name theme and the value dark, with `at` just past the
    // bracket.
    at = i + 1;
    return cond;
}

// What parseSelector gathers. For ":root[data-theme='dark'] .card" conditions holds theme=dark and
// card, subject holds only card, and specificity is 3.
struct ParsedSelector {
    std::vector<TokenCondition> conditions;
    std::vector<TokenCondition> subject;
    int specificity = 0;
};

// Walks the selector from left to right, one part per turn. Each part adds 1 to the specificity,
// since :root, attributes and classes weigh the same in CSS. Anything unreadable gives none, and
// readBlocks then drops that selector but keeps the others of its list.
std::optional<ParsedSelector> parseSelector(QStringView s)
{
    static const QLatin1String root(":root");
    static const QLatin1String notOpen(":not(");
    ParsedSelector out;
    qsizetype at = 0;
    while (at < s.size()) {
        const QChar c = s[at];
        if (c.isSpace()) {
            while (at < s.size() && s[at].isSpace()) ++at;
            out.subject.clear();  // a descendant combinator: the subject is what follows
            continue;
        }
        if (s.mid(at).startsWith(root)) {
            at += root.size();
            ++out.specificity;
            continue;
        }
        if (s.mid(at).startsWith(notOpen)) {
            qsizetype i = at + notOpen.size();
            auto cond = readAttribute(s, i);
            // Only a single attribute test may stand inside :not(); it joins the conditions but
            // not the subject.
            if (!cond || i >= s.size() || s[i] != u')') return std::nullopt;
            cond->negated = true;
            out.conditions.push_back(*cond);
            ++out.specificity;
            at = i + 1;
            continue;
        }
        if (c == u'[') {
            auto cond = readAttribute(s, at);
            if (!cond) return std::nullopt;
            out.conditions.push_back(*cond);
            out.subject.push_back(*cond);
            ++out.specificity;
            continue;
        }
        if (c == u'.') {
            qsizetype i = at + 1;
            if (i >= s.size() || !(s[i].isLetter() || s[i] == u'_')) return std::nullopt;
            ++i;
            while (i < s.size() && isNameChar(s[i])) ++i;
            TokenCondition cond;
            cond.name = s.mid(at + 1, i - at - 1).toString();
            cond.isClass = true;
            out.conditions.push_back(cond);
            out.subject.push_back(cond);
            ++out.specificity;
            at = i;
            continue;
        }
        return std::nullopt;  // elements, ids, other combinators and pseudo-classes
    }
    return out;
}

// `nesting` counts the reduced-motion blocks around the text; deeper ones are dropped.
void readBlocks(QStringView text, std::vector<TokenRule>& rules, bool reducedMotion, int nesting)
{
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'{', at);
        if (open < 0) return;
        // Counts braces to find the matching end, so a media block keeps its inner rules in its
        // body.
        int depth = 1;
        qsizetype i = open + 1;
        for (; i < text.size(); ++i) {
            if (text[i] == u'{') {
                ++depth;
            } else if (text[i] == u'}' && --depth == 0) {
                break;
            }
        }
        const qsizetype close = i;  // text.size() when the block never closes
        const QStringView prelude = text.mid(at, open - at).trimmed();
        const QStringView body = text.mid(open + 1, close - open - 1);
        at = close + 1;

        if (prelude.startsWith(u'@')) {
            // Only reduced-motion media blocks are entered, with their rules flagged; any other
            // at-rule is skipped along with its block.
            if (prelude.startsWith(QLatin1String("@media"))
                && prelude.contains(QLatin1String("prefers-reduced-motion")) && nesting < kMostNesting) {
                readBlocks(body, rules, true, nesting + 1);
            }
            continue;
        }
        if (body.contains(u'{')) continue;  // nested rules are not supported
        const auto declarations = readDeclarations(body);
        if (!declarations) continue;
        // Each selector becomes a rule of its own, because conditions and specificity differ per
        // selector, while the declarations are shared through one pointer.
        for (const QString& selector : splitTop(prelude, u',')) {
            auto parsed = parseSelector(selector);
            if (!parsed) continue;
            TokenRule rule;
            rule.conditions = std::move(parsed->conditions);
            rule.subject = std::move(parsed->subject);
            rule.declarations = declarations;
            rule.specificity = parsed->specificity;
            // The count so far gives a rising order, also across texts, so later rules beat
            // earlier ones of equal specificity.
            rule.order = int(rules.size());
            rule.reducedMotion = reducedMotion;
            rules.push_back(std::move(rule));
        }
        if (at >= text.size()) return;
    }
}

}  // namespace

// Tracks the bracket depth and cuts only at depth 0: "a, rgb(1, 2)" split at commas gives "a" and
// "rgb(1, 2)". Quotes are not tracked, so a separator inside them still cuts.
QStringList splitTop(QStringView text, QChar separator)
{
    QStringList pieces;
    const bool blank = separator == u' ';
    int depth = 0;
    qsizetype start = 0;
    auto cut = [&](qsizetype end) {
        QStringView piece = text.mid(start, end - start).trimmed();
        if (!blank || !piece.isEmpty()) pieces.append(piece.toString());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u']') {
            --depth;
        } else if (depth == 0 && (blank ? isSplitBlank(c) : c == separator)) {
            cut(i);
            start = i + 1;
        }
    }
    cut(text.size());
    return pieces;
}

// A negated test also holds when the attribute is absent: :not([data-theme='dark']) passes in a
// scope with no theme.
bool TokenCondition::holds(const Attributes& attributes, const Classes& classes) const
{
    bool found;
    if (isClass) {
        found = classes.contains(name);
    } else if (value) {
        auto it = attributes.constFind(name);
        found = it != attributes.constEnd() && *it == *value;
    } else {
        found = attributes.contains(name);
    }
    return negated ? !found : found;
}

// A rule without conditions, such as plain :root, matches everywhere.
bool TokenRule::matches(const Attributes& attributes, const Classes& classes) const
{
    return std::all_of(conditions.begin(), conditions.end(),
                       [&](const TokenCondition& c) { return c.holds(attributes, classes); });
}

// Compares names only, since matches() checks the values. Without conditions the answer is no,
// which keeps a child scope from taking plain :root rules again over what its parent settled.
bool TokenRule::asksFor(const QSet<QString>& attributeNames, const Classes& classes) const
{
    return std::any_of(conditions.begin(), conditions.end(), [&](const TokenCondition& c) {
        if (c.negated) return false;
        return c.isClass ? classes.contains(c.name) : attributeNames.contains(c.name);
    });
}

// For ".card [data-tone='x']" the subject is tone alone: a scope that adds only the card class
// passes asksFor but fails here, because the rule addresses something inside the card.
bool TokenRule::aboutScope(const QSet<QString>& attributeNames, const Classes& classes) const
{
    if (!subject) return true;
    return std::all_of(subject->begin(), subject->end(), [&](const TokenCondition& c) {
        return c.isClass ? classes.contains(c.name) : attributeNames.contains(c.name);
    });
}

std::shared_ptr<TokenSheet> TokenSheet::parseAll(const QStringList& texts)
{
    auto sheet = std::make_shared<TokenSheet>();
    for (const QString& text : texts) {
        // A sheet longer than any the program has is not read at all.
        if (text.size() > kMostSheetLength) continue;
        // Comments go first, so a keyword or semicolon inside one cannot start or end a statement
        // cut.
        const QString clean = withoutStatements(withoutComments(text));
        readBlocks(clean, sheet->rules, false, 0);
    }
    sheet->sort();
    return sheet;
}

std::shared_ptr<TokenSheet> TokenSheet::parse(const QString& text)
{
    return parseAll({text});
}

// Ascending, because Tokens::select lets later rules overwrite earlier ones: specificity 1 with
// order 9 comes before specificity 2 with order 0. Code that appends rules has to sort again
// before a scope reads them.
void TokenSheet::sort()
{
    std::stable_sort(rules.begin(), rules.end(), [](const TokenRule& a, const TokenRule& b) {
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        return a.order < b.order;
    });
}

}  // namespace verrin
