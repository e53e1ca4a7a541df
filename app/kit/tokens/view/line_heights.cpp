#include "tokens/view/line_heights.h"

#include "tokens/view/typography.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>

namespace verrin {

namespace {

struct Cache {
    QHash<QString, FaceMetrics> faces;
    int measurements = 0;
    bool listening = false;
};

Cache& cache()
{
    static Cache c;
    return c;
}

}  // namespace

QString faceKey(const TextStyle& style)
{
    const QString null = QStringLiteral("null");
    const QString family = style.fontFamily.value_or(null);
    const QString fallbacks = style.fontFamilyFallback ? style.fontFamilyFallback->join(u',') : null;
    return family + u'|' + fallbacks + u'|' + QString::number(style.fontWeight);
}

FaceMetrics measureFace(const TextStyle& style)
{
    Cache& c = cache();
    const QString key = faceKey(style);
    if (auto found = c.faces.constFind(key); found != c.faces.constEnd()) return found.value();

    if (!c.listening && qGuiApp) {
        // Installed or removed fonts can change any face; measure again after that.
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { cache().faces.clear(); });
        c.listening = true;
    }
    TextStyle probe = style;
    probe.fontSize = 1000;
    probe.height.reset();
    probe.letterSpacing = 0;
    // The face's own metrics, as a line of its text has them, without shaping a text: a shaped one
    // would give this size's font its own copy of the face's layout tables, besides the copy that the
    // sizes shown hold, for the rest of the run.
    const QFontMetricsF face(fontOf(probe));
    const FaceMetrics metrics{face.ascent() / 1000, face.descent() / 1000};
    ++c.measurements;
    c.faces.insert(key, metrics);
    return metrics;
}

LineBox normalLineBox(const TextStyle& style, double pixelRatio)
{
    return normalLineBox(measureFace(style), style.fontSize, pixelRatio);
}

double normalLineHeight(const TextStyle& style, double pixelRatio)
{
    return normalLineBox(style, pixelRatio).height;
}

int FaceMetricsCache::size()
{
    return int(cache().faces.size());
}

int FaceMetricsCache::measurements()
{
    return cache().measurements;
}

void FaceMetricsCache::clear()
{
    cache().faces.clear();
}

}  // namespace verrin
