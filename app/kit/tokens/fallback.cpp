/*
 * Reads values from the built-in base sheet, which is parsed once, on first use, into a light root
 * scope. Colour and length reads go through tokenOr, so a failing name gives grey or 0, and each
 * answer is kept by name behind a lock.
 */
#include "tokens/fallback.h"

#include "tokens/guard.h"
#include "tokens/tokens.h"

#include <QFile>
#include <QHash>
#include <QMutex>

namespace verrin {

const std::shared_ptr<const Tokens>& baseTokens()
{
    static const std::shared_ptr<const Tokens> base = [] {
        QFile file(QStringLiteral(":/packages/verrin/assets/css/tokens.css"));
        QString text;
        // A file that does not open leaves the text empty, so the scope holds no tokens and
        // readers get their defaults.
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
        return std::shared_ptr<const Tokens>(Tokens::root(TokenSheet::parse(text), {{"theme", "light"}}));
    }();
    return base;
}

Color fallbackColor(const TokenName& name)
{
    static QMutex mutex;
    static QHash<QString, Color> colours;
    QMutexLocker lock(&mutex);
    if (auto hit = colours.constFind(name.text()); hit != colours.constEnd()) return *hit;
    const Color colour = tokenOr<Color>(Color{0.5, 0.5, 0.5, 1}, [&] { return baseTokens()->color(name); });
    colours.insert(name.text(), colour);
    return colour;
}

double baseLength(const TokenName& name)
{
    static QMutex mutex;
    static QHash<QString, double> lengths;
    QMutexLocker lock(&mutex);
    if (auto hit = lengths.constFind(name.text()); hit != lengths.constEnd()) return *hit;
    const double length = tokenOr<double>(0, [&] { return baseTokens()->len(name); });
    lengths.insert(name.text(), length);
    return length;
}

}  // namespace verrin
