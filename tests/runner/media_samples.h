#pragma once
// Sounds and videos made with GStreamer's test sources, for the host's media tests.

#include <QByteArray>
#include <QSize>
#include <QString>

namespace velan::test {

// AAC in MPEG-4, 16 kHz mono, about `ms` long.
QByteArray voiceSample(int ms);

// Motion-JPEG video in a QuickTime file: SMPTE colour bars, `frames` at 10 per second; `quarterTurn` marks it
// as recorded sideways (shown turned 90° clockwise), the way phones store portrait video.
QByteArray videoSample(QSize size, int frames, bool quarterTurn = false);

// A few frames of a small Motion-JPEG clip whose file and frames declare `declared` instead (kilobytes on
// disk, whatever it declares): what a sender could make to have a preview decode a huge frame.
QByteArray videoDeclaring(QSize declared, int frames = 2);

// What the discoverer says of an audio file's first stream: "audio/mpeg,mpegversion=4,rate=16000,..."
QString audioCaps(const QByteArray& bytes);

}  // namespace velan::test
