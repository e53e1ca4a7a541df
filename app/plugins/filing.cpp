/*
 * Reads, changes and writes the filing of threads into sections. The list keeps the stored order
 * and the hash the section of each thread; both must hold the same threads, which is why additions
 * go through put(). Changes are made on copies, leaving the original as it was.
 */
#include "plugins/filing.h"

#include "plugins/plugins_log.h"

#include <QStringView>

namespace velan {

const Filing& Filing::empty()
{
    static const Filing none;
    return none;
}

Filing Filing::parse(const std::optional<QString>& text)
{
    Filing filing;
    if (!text || text->isEmpty()) return filing;
    for (const QStringView piece : QStringView(*text).split(QLatin1Char(','))) {
        // Splits at the first colon, so "42:a:b" files thread 42 under "a:b". "77:" gives the
        // empty section, which is a filing and not a missing one.
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        bool ok = false;
        const qint64 thread = piece.left(colon).toLongLong(&ok);
        if (!ok) continue;
        // The limit counts different threads, so at the limit a piece for a thread already read
        // still replaces its section. The first new thread ends the reading.
        if (filing.size() >= kMaxEntries && !filing.m_values.contains(thread)) {
            qCWarning(lcPlugins) << "the filing holds more than" << kMaxEntries << "entries; the rest is not read";
            break;
        }
        filing.put(thread, piece.mid(colon + 1).toString());
    }
    return filing;
}

QString Filing::encode() const
{
    QString text;
    for (const qint64 thread : m_order) {
        if (!text.isEmpty()) text += QLatin1Char(',');
        text += QString::number(thread) + QLatin1Char(':') + m_values.value(thread);
    }
    return text;
}

std::optional<QString> Filing::of(qint64 thread) const
{
    const auto it = m_values.constFind(thread);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

Filing Filing::with(qint64 thread, const std::optional<QString>& sectionId) const
{
    Filing copy = *this;
    if (sectionId) {
        // An empty section id is stored; only nullopt takes the thread out.
        copy.put(thread, *sectionId);
    } else if (copy.m_values.remove(thread)) {
        copy.m_order.removeOne(thread);
    }
    return copy;
}

Filing Filing::keeping(const QSet<qint64>& threads) const
{
    Filing kept;
    for (const qint64 thread : m_order) {
        if (threads.contains(thread)) kept.put(thread, m_values.value(thread));
    }
    return kept;
}

void Filing::put(qint64 thread, const QString& sectionId)
{
    // A thread filed again keeps its place in the order; only its section changes.
    if (!m_values.contains(thread)) m_order.append(thread);
    m_values.insert(thread, sectionId);
}

}  // namespace velan
