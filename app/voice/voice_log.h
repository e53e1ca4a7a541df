#pragma once
// The voice area's log. Seeds, invite links, tokens, keys and signalling
// contents never go into it.

#include <QLoggingCategory>
#include <QString>

namespace velan {

Q_DECLARE_LOGGING_CATEGORY(lcVoice)

// One line each; usable inside coroutines, whose frames cannot hold the logging macros' state.
void voiceWarning(const QString& text);
void voiceInfo(const QString& text);
void voiceDebug(const QString& text);

}  // namespace velan
