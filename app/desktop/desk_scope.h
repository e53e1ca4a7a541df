#pragma once
// The scope through which the desktop screens reach the objects that start-up
// made once (the phone link, the remote calls, the store, the updater and the
// static phone addresses), and the probe that tells whether a relay of ours
// answers at an address.

#include "desktop/link/paired_phone.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace velan {

class DeskStore;
class LinkCalls;
class MacUpdates;
class PhoneLink;

// The phrase our relay servers put in the page they serve at their address.
inline const QByteArray kRelayBanner = QByteArrayLiteral("Velan Zududaviv relay");

class DeskScope : public QWidget {
    Q_OBJECT
public:
    // `updates` may be null; `child` is laid out to fill the scope.
    DeskScope(PhoneLink* link, LinkCalls* calls, DeskStore* store, MacUpdates* updates, QList<Peer> peers,
              QWidget* child, QWidget* parent = nullptr);

    PhoneLink& link() const { return *m_link; }
    LinkCalls& calls() const { return *m_calls; }
    DeskStore& store() const { return *m_store; }
    MacUpdates* updates() const { return m_updates; }
    const QList<Peer>& peers() const { return m_peers; }

    QWidget* child() const { return m_child; }
    // The old child is deleted. What the scope carries never changes, so nothing below is told.
    void setChild(QWidget* child);

    // The nearest scope at or above `context`; asking where there is none is a
    // programming error and throws std::logic_error.
    static DeskScope& of(const QWidget* context);
    static DeskScope* maybeOf(const QWidget* context);

private:
    PhoneLink* m_link;
    LinkCalls* m_calls;
    DeskStore* m_store;
    MacUpdates* m_updates;
    QList<Peer> m_peers;
    QPointer<QWidget> m_child;
};

// Limits of one relay probe.
inline constexpr qint64 kRelayProbeConnectMs = 4000;
inline constexpr qint64 kRelayProbeAnswerMs = 5000;
inline constexpr qint64 kRelayProbeBodyMs = 5000;
inline constexpr qint64 kRelayProbeMostBytes = 8 * 1024;

// True only when one of our relays answers at the "ws" or "wss" address: the
// same place over "http" or "https", with "/" after the path, answers 200 with
// the banner within the first 8 KiB of its page. Never throws.
QCoro::Task<bool> relayAnswers(QString address);

}  // namespace velan
