/*
 * Keeps the newest picture of a video track, supplies the default ICE servers, and rewrites the
 * Opus parameters in an SDP. The rewrite takes two passes over the lines: the first collects the
 * Opus payload types, the second changes or adds their fmtp lines and copies the rest as it is.
 */
#include "voice/rtc_media.h"

#include <QRegularExpression>
#include <QSet>
#include <utility>

namespace velan {

void VideoFeed::show(const QImage& frame)
{
    m_frame = frame;
    ++m_count;
    Q_EMIT frameChanged();
}

QList<IceServer> defaultIceServers()
{
    return {IceServer{{QStringLiteral("stun:stun.l.google.com:19302"), QStringLiteral("stun:stun1.l.google.com:19302")}}};
}

QString highestOpus(const QString& sdp, int kbps, bool stereo)
{
    static const QRegularExpression rtpmap(QStringLiteral("^a=rtpmap:(\\d+) opus/48000"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fmtp(QStringLiteral("^a=fmtp:(\\d+) (.*)$"));

    // The empty piece after a final line break is kept, so joining the lines again restores that
    // break.
    const QStringList lines = sdp.split(QStringLiteral("\r\n"));
    QSet<QString> opus;
    // A pass of its own, because an fmtp line can be told to be Opus only once the payload types
    // are known, wherever its rtpmap stands.
    for (const QString& line : lines) {
        const auto m = rtpmap.match(line);
        if (m.hasMatch()) opus.insert(m.captured(1));
    }
    if (opus.isEmpty()) return sdp;

    const QString flag = stereo ? QStringLiteral("1") : QStringLiteral("0");
    // Widened before multiplying, so a large kbps cannot overflow an int; 128 gives "128000".
    const QList<std::pair<QString, QString>> wanted{
        {QStringLiteral("minptime"), QStringLiteral("10")},
        {QStringLiteral("useinbandfec"), QStringLiteral("1")},
        {QStringLiteral("stereo"), flag},
        {QStringLiteral("sprop-stereo"), flag},
        {QStringLiteral("maxaveragebitrate"), QString::number(qint64(kbps) * 1000)},
        {QStringLiteral("maxplaybackrate"), QStringLiteral("48000")},
        {QStringLiteral("cbr"), QStringLiteral("1")},
        {QStringLiteral("usedtx"), QStringLiteral("0")},
    };
    const auto joined = [](const QList<std::pair<QString, QString>>& pairs) {
        QStringList parts;
        for (const auto& [key, value] : pairs) parts.append(key + QLatin1Char('=') + value);
        return parts.join(QLatin1Char(';'));
    };

    QStringList out;
    out.reserve(lines.size() + opus.size());
    for (const QString& line : lines) {
        const auto f = fmtp.match(line);
        if (f.hasMatch() && opus.contains(f.captured(1))) {
            QList<std::pair<QString, QString>> pairs;
            for (const QString& item : f.captured(2).split(QLatin1Char(';'))) {
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                // Items with no "=" or with nothing before it are dropped from the rewritten line.
                if (eq < 1) continue;
                pairs.append({item.left(eq).trimmed(), item.mid(eq + 1).trimmed()});
            }
            // Wanted values replace existing ones in place and missing ones go to the end, so
            // "minptime=20;x=1" becomes "minptime=10;x=1;useinbandfec=1" and so on. Parameters not
            // in the list survive.
            for (const auto& [key, value] : wanted) {
                // Named again: clang 14 does not capture a structured binding.
                const QString& name = key;
                auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
                if (it != pairs.end()) {
                    it->second = value;
                } else {
                    pairs.append({key, value});
                }
            }
            out.append(QStringLiteral("a=fmtp:") + f.captured(1) + QLatin1Char(' ') + joined(pairs));
            continue;
        }
        out.append(line);
        const auto r = rtpmap.match(line);
        if (!r.hasMatch()) continue;
        const QString head = QStringLiteral("a=fmtp:") + r.captured(1) + QLatin1Char(' ');
        // The trailing space in head keeps payload type 11 from matching "a=fmtp:111 ".
        const bool hasFmtp = std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(head); });
        if (!hasFmtp) out.append(head + joined(wanted));
    }
    return out.join(QStringLiteral("\r\n"));
}

}  // namespace velan
