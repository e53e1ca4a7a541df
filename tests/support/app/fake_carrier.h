#pragma once
// A carrier the test drives: it records what it is handed, answers as told,
// and lets the test make packets arrive.

#include "core/net/carrier.h"

#include <QSet>
#include <functional>

namespace velan::test {

class FakeCarrier : public Carrier {
public:
    FakeCarrier(QString id, CarrierTraits traits, QObject* parent = nullptr)
        : Carrier(parent), m_id(std::move(id)), m_traits(traits)
    {}

    QString id() const override { return m_id; }
    QString name() const override { return m_id; }
    QString about() const override { return {}; }
    CarrierTraits traits() const override { return m_traits; }

    bool reaches(const NetPeer& peer) const override { return !unreachable.contains(peer.id); }
    QCoro::Task<> start() override
    {
        ++starts;
        setState(CarrierState::up);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++stops;
        setState(CarrierState::off);
        co_return;
    }
    QCoro::Task<Handed> send(NetPeer peer, QByteArray packet) override
    {
        sent.append(packet);
        if (failWith) throw CarrierError(*failWith);
        if (onSend) onSend(peer, packet);
        co_return answer;
    }

    void goUp() { setState(CarrierState::up); }
    void goDown() { setState(CarrierState::down); }
    // A packet comes in, as from the given sender when the carrier vouches for one.
    void deliver(const QByteArray& packet, std::optional<QString> sender = {})
    {
        arrived().add(Arrived{m_id, packet, std::nullopt, std::move(sender)});
    }

    QSet<QString> unreachable;
    Handed answer = Handed::passed;
    std::optional<QString> failWith;
    std::function<void(const NetPeer&, const QByteArray&)> onSend;
    QList<QByteArray> sent;
    int starts = 0;
    int stops = 0;

private:
    QString m_id;
    CarrierTraits m_traits;
};

inline CarrierTraits hubTraits()
{
    return CarrierTraits{61'440, 1, false, true, 4'000};
}

}  // namespace velan::test
