// SVG path data: any text is a path of finite points or the parser's format error.

#include "fuzz_support.h"
#include "shell/art/svg_path.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(velan::fuzz::bytesOf(data, size));
    try {
        const QPainterPath path = velan::parseSvgPath(text);
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (!std::isfinite(e.x) || !std::isfinite(e.y)) std::abort();
        }
        (void)path.boundingRect();
    } catch (const velan::SvgFormatError& e) {
        if (e.text().isEmpty()) std::abort();
    }
    return 0;
}
