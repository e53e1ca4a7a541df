#pragma once
// The phone's side of the link, for tests: it answers the computer's hello,
// exchanges ready messages, answers numbered requests and sends events, over
// TCP on 127.0.0.1 (a port the system picks) and through a relay channel
// (TestRelay). It is written from the phone's side of the protocol and shares
// only the cryptographic primitives with the computer's code.
//
// Everything is scriptable: the answer to each operation (a result, an error,
// silence, any response fields, each after a delay on the test clock), the
// hello (refuse, ignore, rewrite), the ready message, events, and misbehaviour
// (a replayed, reordered or corrupted frame, a second hello, raw frames and
// raw TCP bytes). It records what the computer sent.

#include "desktop/link/desk_crypto.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>
#include <optional>

class QTcpServer;

namespace velan::test {

struct PhoneRequest {
    qint64 id = 0;
    QString name;
    QVariantMap args;
    bool hasArgs = false;  // whether the computer sent "a"
};

struct PhoneEvent {
    QString name;
    QVariantMap args;
    bool hasArgs = false;
};

// What the phone does with one request.
struct PhoneAnswer {
    enum class Kind { Result, Error, Silence, Fields, Prepared };
    Kind kind = Kind::Result;
    QVariant value;       // the result "r", or the error "e" (left out when invalid)
    QVariantMap fields;   // Kind::Fields: the response is {"t": "res", "id": id} with these put over it
    QByteArray text;      // Kind::Prepared: the JSON text of the result, put in as it is
    qint64 delayMs = 0;   // on the current velan::Clock

    static PhoneAnswer result(QVariant r = {});
    static PhoneAnswer error(QVariant e = {});
    static PhoneAnswer silence();
    static PhoneAnswer withFields(QVariantMap fields);
    // A result whose JSON text is made beforehand, so that answering costs only the sealing.
    static PhoneAnswer prepared(QByteArray resultJson);
    PhoneAnswer after(qint64 ms) const;
};

class PhoneLine;
class PlainAnswerer;

class TestPhone : public QObject {
    Q_OBJECT
public:
    explicit TestPhone(QString name = QStringLiteral("Test phone"), QObject* parent = nullptr);
    ~TestPhone() override;

    // ---- what the phone knows
    // A phone paired with this key: it answers hellos for DeskCrypto::id(key).
    void pairWith(const QByteArray& pairKey);
    // A phone that read the computer's offer (its text or link); false when it cannot be read.
    bool readOffer(const QString& offer);
    // The pair key it holds (set by pairWith or by a pairing hello); empty when none.
    QByteArray pairKey() const { return m_pairKey; }
    void forgetPairing() { m_pairKey.clear(); }
    // What the offer held.
    QString offerName() const { return m_offer.n; }
    QString offerMode() const { return m_offer.m; }
    QString offerRelay() const { return m_offer.r; }
    QByteArray offerSecret() const { return m_offer.s; }
    bool hasOffer() const { return !m_offer.s.isEmpty(); }

    void setName(const QString& name) { m_name = name; }
    void setMode(const QString& mode) { m_mode = mode; }
    // The ready message sent instead of {"t": "ready", "name", "mode"} ("t" is added).
    void setReadyMessage(std::optional<QVariantMap> message) { m_readyMessage = std::move(message); }

    // ---- where it can be reached
    quint16 listen(quint16 port = 0);  // TCP on 127.0.0.1; 0: a port the system picks
    quint16 port() const;
    void stopListening();
    // Joins the paired channel of a relay (base is "ws://127.0.0.1:<port>").
    void joinRelay(const QString& base);
    // Joins the pairing channel of the offer's relay, or of `base` when given.
    void joinPairingRelay(const QString& base = {});
    bool onRelay() const;  // let in by the relay
    void leaveRelay();

    // ---- the hello
    void refuse(const QString& word);  // every hello gets {"err": word}; empty accepts again
    void ignoreHellos(bool ignore);
    // Edits the proper answer ("n", "e" and, when pairing, "k" as base64) before it goes out.
    void rewriteHello(std::function<void(QVariantMap&)> edit) { m_helloEdit = std::move(edit); }
    // Holds the phone's ready message until sendReady().
    void holdReady(bool hold) { m_holdReady = hold; }
    // Sends the ready message right after the hello answer, without waiting for the computer's.
    void readyEarly(bool early) { m_readyEarly = early; }
    void sendReady();

    // ---- requests
    void answer(const QString& operation, PhoneAnswer a);
    // For every request without a fixed answer; by default "ping" gives true and anything else an error.
    void answerWith(std::function<PhoneAnswer(const PhoneRequest&)> handler) { m_handler = std::move(handler); }

    // Benchmarks: the newest line (TCP, session ready) goes to a plain thread of its own that
    // answers every later request with `resultJson` from a frame sealed before the request came,
    // with blocking reads and writes, so that the phone's own work and wake-ups stay out of a
    // round trip. Those requests are not opened or recorded, and the phone can send nothing more
    // on that line. False when there is no such line.
    bool answerAhead(const QByteArray& resultJson);

    // ---- what a phone does with what it is sent
    // The texts it sent: the first "send" of each "key" that it did not answer with an error.
    // A "send" with a key it has seen is answered again but not sent again.
    const QList<PhoneRequest>& sentTexts() const { return m_sentTexts; }
    // The bytes of an upload put together from its "put" chunks; none while one is missing.
    std::optional<QByteArray> uploaded(const QString& upload) const;

    // ---- on the newest line that agreed keys
    void sendEvent(const QString& name, std::optional<QVariantMap> args = QVariantMap());
    void sendMessage(const QVariantMap& message);     // one sealed JSON object
    void sendSealed(const QByteArray& text);          // any text, sealed
    void sendFrame(const QByteArray& frame);          // a frame as it is (kind byte included)
    void sendHello();                                 // another hello answer
    void replayLastFrame();                           // the last sealed frame once more
    void swapNextTwoFrames();                         // the next two sealed frames go out in reverse order
    void corruptNextFrame();                          // one bit of the next sealed frame flipped
    void sendRawBytes(const QByteArray& bytes);       // onto TCP, no framing
    void drop();                                      // closes the newest line
    void dropAll();

    // ---- what it saw
    const QList<QVariantMap>& hellos() const { return m_hellos; }
    const QList<QByteArray>& helloTexts() const { return m_helloTexts; }  // as sent
    const QList<QByteArray>& deskTexts() const { return m_deskTexts; }  // every message of the computer, as sent
    QList<QVariantMap> deskReadies() const;
    const QList<PhoneRequest>& requests() const { return m_requests; }
    const QList<PhoneEvent>& events() const { return m_events; }
    int linesOpened() const { return m_linesOpened; }
    bool isConnected() const;        // some line is open
    bool hasSession() const;         // the newest line agreed keys and exchanged ready messages
    QByteArray sessionPairKey() const;  // the pair key of the newest line with keys
    QString code() const;            // its comparison code

Q_SIGNALS:
    void requestReceived(const velan::test::PhoneRequest& request);
    void eventReceived(const velan::test::PhoneEvent& event);
    void lineReady();
    void lineClosed();

private:
    friend class PhoneLine;
    PhoneLine* current() const;
    void lineGone(PhoneLine* line);
    void joinChannel(const QString& base, const QString& channel, const QString& token, bool temp);
    PhoneAnswer answerFor(const PhoneRequest& request) const;
    void noteSend(const PhoneRequest& request, const PhoneAnswer& answer);

    QString m_name;
    QString m_mode = QStringLiteral("both");
    std::optional<QVariantMap> m_readyMessage;
    QByteArray m_pairKey;
    DeskOffer m_offer;
    std::optional<DeskKeyPair> m_pairing;  // the phone's own key pair for the offer

    QTcpServer* m_server;
    QList<QPointer<PhoneLine>> m_lines;
    QPointer<PhoneLine> m_relayLine;

    QString m_refusal;
    bool m_ignoreHellos = false;
    std::function<void(QVariantMap&)> m_helloEdit;
    bool m_holdReady = false;
    bool m_readyEarly = false;
    QHash<QString, PhoneAnswer> m_answers;
    std::function<PhoneAnswer(const PhoneRequest&)> m_handler;

    QList<QVariantMap> m_hellos;
    QList<QByteArray> m_helloTexts;
    QList<QByteArray> m_deskTexts;
    QList<PhoneRequest> m_requests;
    QList<PhoneRequest> m_sentTexts;
    QSet<QString> m_sendKeys;
    QList<PhoneEvent> m_events;
    int m_linesOpened = 0;
    std::vector<std::unique_ptr<PlainAnswerer>> m_answerers;
};

}  // namespace velan::test

Q_DECLARE_METATYPE(velan::test::PhoneRequest)
Q_DECLARE_METATYPE(velan::test::PhoneEvent)
