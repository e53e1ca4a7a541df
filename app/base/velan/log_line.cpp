/*
 * Sends one finished line to a logging category at the severity given, or does nothing when the
 * category has that type switched off.
 */
#include "velan/log_line.h"

namespace velan {

void logLine(const QLoggingCategory& category, QtMsgType type, const QString& line)
{
    if (!category.isEnabled(type)) return;
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (type) {
    case QtDebugMsg:
        logger.debug(category).noquote() << line;
        break;
    case QtInfoMsg:
        logger.info(category).noquote() << line;
        break;
    // Critical and fatal types land here too, so a fatal one is logged without ending the program.
    default:
        logger.warning(category).noquote() << line;
        break;
    }
}

}  // namespace velan
