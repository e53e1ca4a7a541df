/*
 * Reads a phone address from text and writes it back, recognises link-local IPv6, and picks a mode
 * out of loosely typed data. Unusable input gives none or false, and no state is kept between
 * calls.
 */
#include "desktop/link/paired_phone.h"

#include "core/plain.h"

#include <QHostAddress>

namespace velan {

std::optional<Peer> Peer::parse(const QString& text)
{
    const QString t = text.trimmed();
    // The last colon is the separator: "[fe80::1]:8080" gives "[fe80::1]" and "8080". At index 0
    // there would be no host.
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    QString host = t.left(colon);
    const QString portText = t.mid(colon + 1);
    if (host.size() >= 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        return std::nullopt;
    }
    // No host name is longer than DNS allows.
    if (host.isEmpty() || host.size() > 253 || portText.isEmpty() || portText.size() > 5) return std::nullopt;
    int port = 0;
    // Only ASCII digits pass. With at most five of them the port peaks at 99999, so the sum can't
    // overflow before the range check.
    for (QChar c : portText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        port = port * 10 + (c.unicode() - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return Peer{host, port};
}

QString Peer::text() const
{
    const QString p = QString::number(port);
    if (host.contains(QLatin1Char(':'))) return QLatin1Char('[') + host + QStringLiteral("]:") + p;
    return host + QLatin1Char(':') + p;
}

bool Peer::isLinkLocal(const QString& host)
{
    QHostAddress address;
    // Only a literal address parses here; a host name gives false.
    if (!address.setAddress(host)) return false;
    return address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal();
}

std::optional<QString> link_modes::read(const QVariant& value)
{
    if (!plain::isText(value)) return std::nullopt;
    const QString mode = value.toString();
    if (!valid(mode)) return std::nullopt;
    return mode;
}

}  // namespace velan
