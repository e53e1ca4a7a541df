/*
 * Sends each text to one logging category; noquote prints it without added quotes or escapes.
 */
#include "voice/voice_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcVoice, "velan.voice")

void voiceWarning(const QString& text)
{
    qCWarning(lcVoice).noquote() << text;
}

void voiceInfo(const QString& text)
{
    qCInfo(lcVoice).noquote() << text;
}

void voiceDebug(const QString& text)
{
    qCDebug(lcVoice).noquote() << text;
}

}  // namespace velan
