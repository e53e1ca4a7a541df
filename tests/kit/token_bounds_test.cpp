// The token engine's bounds: nesting of var() references, fallbacks, parentheses and
// @media blocks, and the length of substituted text. Past them a read fails at once
// with the engine's own error; within them everything reads as before.

#include "tokens/tokens.h"

#include <gtest/gtest.h>

using namespace verrin;

namespace {

std::shared_ptr<Tokens> boundsRoot(const QString& css)
{
    return Tokens::root(TokenSheet::parse(css), {});
}

QString boundsFailure(const std::function<void()>& read)
{
    try {
        read();
    } catch (const CssFormatException& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

QString boundsRepeat(const QString& piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(TokenBounds, ReadsPastTheBoundsFailWithTheEnginesError)
{
    // Each value doubles the one before: 24 steps once took seconds and half a gigabyte.
    QString doubling = QStringLiteral(":root { --a0: 0123456789abcdefghij;");
    for (int i = 1; i <= 24; ++i) doubling += QStringLiteral(" --a%1: var(--a%2) var(--a%2);").arg(i).arg(i - 1);
    doubling += QStringLiteral(" }");

    // A chain of references, each naming the next.
    QString chain = QStringLiteral(":root {");
    for (int i = 0; i < 50'000; ++i) chain += QStringLiteral(" --t%1: var(--t%2);").arg(i).arg(i + 1);
    chain += QStringLiteral(" --t50000: 1px; }");

    const QString fallbacks = boundsRepeat(QStringLiteral("var(--none, "), 50'000) + QStringLiteral("1px") + QString(50'000, ')');
    const QString parens = QString(50'000, '(') + QStringLiteral("1px") + QString(50'000, ')');
    const QString signs = QString(50'000, '-') + QStringLiteral("1px");
    const QString mixes = boundsRepeat(QStringLiteral("color-mix(in oklab, white 50%, "), 40) + QStringLiteral("black")
                          + QString(40, ')');

    const struct {
        const char* what;
        QString sheet;
        std::function<void(const Tokens&)> read;
        QString starts;
    } cases[] = {
        {"doubling values", doubling, [](const Tokens& t) { t.raw(verrin::TokenName("a24")); },
         QStringLiteral("a value longer than 65536 characters in")},
        {"a chain of references", chain, [](const Tokens& t) { t.len(verrin::TokenName("t0")); },
         QStringLiteral("var() nested deeper than 32 in")},
        {"nested fallbacks", QStringLiteral(":root { --f: %1; }").arg(fallbacks),
         [](const Tokens& t) { t.len(verrin::TokenName("f")); }, QStringLiteral("var() nested deeper than 32 in")},
        {"nested fallbacks in an expression", QString(), [&](const Tokens& t) { t.lenOf(fallbacks); },
         QStringLiteral("var() nested deeper than 32 in")},
        {"nested parentheses", QStringLiteral(":root { --p: %1; }").arg(parens),
         [](const Tokens& t) { t.len(verrin::TokenName("p")); }, QStringLiteral("nested deeper than 32 in")},
        {"a run of signs", QString(), [&](const Tokens&) { evalNumber(signs); },
         QStringLiteral("nested deeper than 32 in")},
        {"nested colour mixes", QString(), [&](const Tokens&) { evalColor(mixes); },
         QStringLiteral("nested deeper than 32 in")},
        {"nested shadows", QString(), [&](const Tokens&) { evalShadows(QStringLiteral("0 0 ") + parens); },
         QStringLiteral("nested deeper than 32 in")},
    };
    for (const auto& c : cases) {
        const auto tokens = boundsRoot(c.sheet);
        const QString message = boundsFailure([&] { c.read(*tokens); });
        EXPECT_TRUE(message.startsWith(c.starts)) << c.what << ": " << message.left(120).toStdString();
        // The failure is not kept: asking again fails the same way.
        EXPECT_EQ(boundsFailure([&] { c.read(*tokens); }), message) << c.what;
    }
}

TEST(TokenBounds, WithinTheBoundsEverythingReads)
{
    QString chain = QStringLiteral(":root {");
    for (int i = 0; i < 20; ++i) chain += QStringLiteral(" --t%1: var(--t%2);").arg(i).arg(i + 1);
    chain += QStringLiteral(" --t20: 2px; --long: %1; --fb: %2; }")
                 .arg(QString(60'000, 'x'),
                      boundsRepeat(QStringLiteral("var(--none, "), 20) + QStringLiteral("3px") + QString(20, ')'));
    const auto tokens = boundsRoot(chain);
    EXPECT_EQ(tokens->len(verrin::TokenName("t0")), 2);
    EXPECT_EQ(tokens->raw(verrin::TokenName("long"))->size(), 60'000);
    EXPECT_EQ(tokens->len(verrin::TokenName("fb")), 3);
    EXPECT_EQ(evalNumber(QString(30, '(') + QStringLiteral("1px + 1px") + QString(30, ')')), 2);
    EXPECT_EQ(evalNumber(QStringLiteral("- - -1px")), -1);
}

TEST(TokenBounds, ReducedMotionBlocksNestOnlySoDeep)
{
    const auto nestedMedia = [](int depth) {
        return boundsRepeat(QStringLiteral("@media (prefers-reduced-motion: reduce) { "), depth)
               + QStringLiteral(":root { --d: 0ms; } ") + boundsRepeat(QStringLiteral("} "), depth);
    };
    EXPECT_EQ(TokenSheet::parse(nestedMedia(32))->rules.size(), 1u);
    EXPECT_TRUE(TokenSheet::parse(nestedMedia(33))->rules.empty()) << "deeper blocks are dropped";
    // Deep enough to have ended the program once; read in one pass now.
    const auto deep = TokenSheet::parse(nestedMedia(50'000) + QStringLiteral(":root { --after: 1px; }"));
    ASSERT_EQ(deep->rules.size(), 1u);
    EXPECT_TRUE(deep->rules[0].declarations->contains(QStringLiteral("--after")));

    // A sheet longer than any the program has is not read at all.
    EXPECT_TRUE(TokenSheet::parse(QStringLiteral(":root { --x: 1px; }") + QString(kMostSheetLength, ' '))->rules.empty());
    // Many statements go in one pass, each with what it hides.
    const auto statements = TokenSheet::parse(boundsRepeat(QStringLiteral("@import url(a.css); @charset \"x\"; "), 20'000)
                                              + QStringLiteral(":root { --y: 2px; }"));
    ASSERT_EQ(statements->rules.size(), 1u);
    EXPECT_EQ(statements->rules[0].declarations->value(QStringLiteral("--y")), QStringLiteral("2px"));
}
