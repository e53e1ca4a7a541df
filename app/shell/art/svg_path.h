#pragma once
// SVG path data to painter paths. `svgPath` parses each distinct text once for the
// whole program; the paths it hands out are shared and never changed by callers.

#include "velan/error.h"

#include <QHash>
#include <QPainterPath>
#include <QString>
#include <deque>
#include <memory>

namespace velan {

// Malformed path data; the text names the position and quotes the whole data.
class SvgFormatError : public Error {
public:
    explicit SvgFormatError(const QString& message) : Error(message) {}
    const QString& message() const { return text(); }
};

using SharedPath = std::shared_ptr<const QPainterPath>;

// No drawing's path data is longer.
inline constexpr qsizetype kMostPathLength = 1 << 20;

// A new path (non-zero fill) for the data; arcs become cubic curves. Points out of a
// real number's range, arc flags other than "0" and "1" and data past the length
// bound are format errors.
QPainterPath parseSvgPath(const QString& text);

// The cached path of the data, parsed on a miss. Throws like parseSvgPath.
SharedPath svgPath(const QString& text);

// The process-wide cache behind svgPath, in insertion order.
class SvgPathCache {
public:
    static constexpr int capacity = 4096;
    static constexpr int dropped = 1024;  // the oldest entries removed when full

    static SvgPathCache& instance();

    SharedPath get(const QString& text);
    int size() const { return int(m_paths.size()); }
    bool contains(const QString& text) const { return m_paths.contains(text); }
    void clear();

private:
    QHash<QString, SharedPath> m_paths;
    std::deque<QString> m_order;
};

}  // namespace velan
