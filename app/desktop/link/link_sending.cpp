// Sending through the phone: texts with the offline outbox, pictures,
// stickers and voice messages uploaded in chunks, the chunked fetch of
// message parts and the few parts kept for playback.

#include "core/held_people.h"
#include "core/phone_errors.h"
#include "core/plain.h"
#include "desktop/link/calls_log.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/link_calls_args.h"
#include "desktop/link/link_session.h"
#include "desktop/link/phone_link.h"
#include "desktop/mac_platform.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace velan {

using namespace plain;

namespace {

using link_args::kAsk;

using link_args::key;

const QString kNewConversationAway = QStringLiteral(
    "Your phone isn't reachable, and this would start a new conversation. Try again when it is back.");
const QString kNotAPicture = QStringLiteral(" isn't a picture. Only pictures can be sent from here for now.");
const QString kUnreadable = QStringLiteral(" couldn't be read.");
const QString kNothingToSend = QStringLiteral("There is nothing in that to send");
const QString kTooLarge = QStringLiteral("That is too large to send (12 MB at most)");
const QString kTooShort = QStringLiteral("That was too short to send");

using link_args::textArg;

using link_args::integerId;

QVariantList textList(const QStringList& texts)
{
    QVariantList out;
    out.reserve(texts.size());
    for (const QString& t : texts) out.append(t);
    return out;
}

}  // namespace

// The id is the one send() gave the entry, and address and parts stay empty. The state turns from
// "waiting" to "failed" once flush() has marked the text as refused.
QVariantMap LinkCalls::Waiting::message() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("kind"), QStringLiteral("waiting")},
            {QStringLiteral("address"), QString()},
            {QStringLiteral("body"), body},
            {QStringLiteral("date"), time},
            {QStringLiteral("outgoing"), true},
            {QStringLiteral("state"), failed ? QStringLiteral("failed") : QStringLiteral("waiting")},
            {QStringLiteral("parts"), QVariantList()}};
}

int LinkCalls::waiting() const
{
    return int(std::count_if(m_outbox.begin(), m_outbox.end(), [](const Waiting& w) { return !w.failed; }));
}

void LinkCalls::outboxChanged()
{
    // The signal follows the count, not the list: removing a failed entry changes the outbox but
    // emits nothing. m_waitingTold is updated before the emit, so a slot that leads back here sees
    // the new number.
    const int now = waiting();
    if (now == m_waitingTold) return;
    m_waitingTold = now;
    Q_EMIT waitingChanged();
}

// ---- sending

QString LinkCalls::newKey()
{
    return DeskCrypto::hex(DeskCrypto::randomBytes(12));
}

// Common end of the sends that got an answer. The thread is marked stale and to be read again
// before it is announced, so a listener that reads it in response finds both marks set.
qint64 LinkCalls::went(const QVariant& answer)
{
    const qint64 thread = field::requiredNumber(toMap(answer, QStringLiteral("the answer to a send")), key("thread"));
    stale(thread);
    m_mustReread.insert(thread);
    announce(thread);
    return thread;
}

QString LinkCalls::digits(const QString& address)
{
    QString only;
    for (const QChar c : address)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) only.append(c);
    if (only.size() < 7) return address.trimmed().toLower();
    return only.size() <= 10 ? only : only.right(10);
}

// Looks in the conversation list already held and asks the phone nothing. -1 stands for no list,
// no addresses or no match, and send() then refuses to queue the text.
qint64 LinkCalls::threadOf(const QStringList& addresses) const
{
    if (!m_heldList) return -1;
    QSet<QString> wanted;
    for (const QString& a : addresses) wanted.insert(digits(a));
    if (wanted.isEmpty()) return -1;
    for (const QVariant& item : *m_heldList) {
        const QVariantMap conversation = item.toMap();
        const QVariant people = conversation.value(key("people"));
        QSet<QString> have;
        if (const HeldPeople* small = HeldPeople::in(people)) {
            for (qsizetype i = 0; i < small->size(); ++i) have.insert(digits(small->address(i)));
        } else if (isList(people)) {
            for (const QVariant& person : people.toList()) have.insert(digits(textForm(person.toMap().value(key("address")))));
        }
        // Equal sizes plus containment mean equal sets, so order and repeats don't matter.
        // Addresses A and B don't match a group of A, B and C, since 2 is not 3.
        if (have.size() != wanted.size() || !have.contains(wanted)) continue;
        if (const std::optional<qint64> id = integerId(conversation)) return *id;
    }
    return -1;
}

// Tries the phone first and falls back to the outbox when the link is down. Any other error, such
// as a refusal by the phone, goes to the caller and nothing is queued.
QCoro::Task<qint64> LinkCalls::send(QVariantMap args)
{
    // The object can be destroyed while this coroutine is suspended. The QPointer turns null then,
    // so it is checked after each co_await before a member is used.
    QPointer<LinkCalls> self(this);
    QStringList addresses;
    for (const QVariant& a : listOrEmpty(args.value(key("addresses")), QStringLiteral("\"addresses\"")))
        addresses.append(textForm(a));
    const QString body = textArg(args, "body");
    // Made once, before the first try: the outbox entry must carry the same key as the request
    // that may already have reached the phone.
    const QString sendKey = newKey();
    try {
        const QVariantMap request{{key("key"), sendKey}, {key("addresses"), textList(addresses)}, {key("body"), body}};
        auto sending = ask(QStringLiteral("send"), request, kAsk);
        const QVariant answer = co_await std::move(sending);
        if (!self) throw LinkDown(LinkDown::unreachable());
        // Like a picture: the thread is read again, so the sent text shows at once.
        co_return went(answer);
    } catch (const LinkDown&) {
        if (!self) throw;
    }
    // The phone is away, or did not answer in time (then it may have sent it: the key lets it
    // tell a resend from a new text). A text to a known conversation waits for it.
    auto recalling = recallList();
    co_await std::move(recalling);
    if (!self) throw LinkDown(LinkDown::unreachable());
    const qint64 thread = threadOf(addresses);
    if (thread < 0) throw LinkDown(kNewConversationAway);
    m_outbox.append(Waiting{sendKey, thread, addresses, body, m_nextWaitingId--, Clock::current().nowMs(), false});
    outboxChanged();
    announce(thread);
    co_return thread;
}

// Goes by the text after the last dot, not by the content: "Photo.JPG" gives image/jpeg, while
// "clip.mp4" or a name without a dot gives nothing.
std::optional<QString> LinkCalls::pictureType(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png")) return QStringLiteral("image/png");
    if (ext == QLatin1String("gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (ext == QLatin1String("heic") || ext == QLatin1String("heif")) return QStringLiteral("image/heic");
    if (ext == QLatin1String("bmp")) return QStringLiteral("image/bmp");
    return std::nullopt;
}

// Uploads the files one after the other, then sends one request that names the uploads. An error
// at any file ends the call before that request, so no message goes out with some of its pictures
// missing. Unlike a text, nothing is put in the outbox when the phone is away.
QCoro::Task<qint64> LinkCalls::sendPictures(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    QVariantList files;
    for (const QVariant& item : listOrEmpty(args.value(key("attachments")), QStringLiteral("\"attachments\""))) {
        const QString path = textForm(item);
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const std::optional<QString> type = pictureType(name);
        if (!type) throw PhoneError(name + kNotAPicture);
        // Too large is known before a byte is read.
        if (QFileInfo(path).size() > mostPictureBytes) throw PhoneError(kTooLarge);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw PhoneError(name + kUnreadable);
        // A file that grows, or a device, is read no further than what could be sent.
        const QByteArray bytes = file.read(mostPictureBytes + 1);
        if (file.error() != QFileDevice::NoError) throw PhoneError(name + kUnreadable);
        file.close();
        // bytes may be one byte over the limit here. That extra byte is how handOver() notices a
        // file that turned out larger than its reported size.
        auto handing = handOver(bytes);
        const QString upload = co_await std::move(handing);
        if (!self) throw LinkDown(LinkDown::unreachable());
        files.append(QVariantMap{{key("upload"), upload}, {key("name"), name}, {key("type"), *type}});
    }
    const QVariantMap request{{key("key"), newKey()},
                              {key("addresses"), args.value(key("addresses"))},
                              {key("body"), textArg(args, "body")},
                              {key("files"), files}};
    auto sending = ask(QStringLiteral("sendPictures"), request, kAsk);
    const QVariant answer = co_await std::move(sending);
    if (!self) throw LinkDown(LinkDown::unreachable());
    co_return went(answer);
}

// Uploads the bytes under one random id and returns it, so that the caller's next request can
// refer to them.
QCoro::Task<QString> LinkCalls::handOver(QByteArray bytes)
{
    if (bytes.isEmpty()) throw PhoneError(kNothingToSend);
    if (bytes.size() > mostPictureBytes) throw PhoneError(kTooLarge);
    QPointer<LinkCalls> self(this);
    const QString upload = DeskCrypto::hex(DeskCrypto::randomBytes(8));
    const qint64 total = bytes.size();
    // Each piece is awaited before the next one goes, so they leave in order. With two and a half
    // chunks of data the offsets are 0, chunkBytes and 2 * chunkBytes, and mid() cuts the last
    // piece to what is left. A failed piece ends the upload with its exception.
    for (qint64 offset = 0; offset < total; offset += chunkBytes) {
        if (!self) throw LinkDown(LinkDown::unreachable());
        const QVariantMap chunk{{key("upload"), upload},
                                {key("offset"), offset},
                                {key("total"), total},
                                {key("data"), bytes.mid(offset, chunkBytes)}};  // written as base64 text
        auto putting = ask(QStringLiteral("put"), chunk, kAsk);
        co_await std::move(putting);
    }
    co_return upload;
}

QCoro::Task<QVariant> LinkCalls::sendSticker(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    const QVariant picture = args.value(key("picture"));
    // A picture that isn't bytes becomes an empty array, which handOver() refuses as nothing to
    // send.
    auto handing = handOver(isBytes(picture) ? picture.toByteArray() : QByteArray());
    const QString upload = co_await std::move(handing);
    if (!self) throw LinkDown(LinkDown::unreachable());
    const QVariantMap request{{key("key"), newKey()},
                              {key("addresses"), args.value(key("addresses"))},
                              {key("name"), args.value(key("name"))},
                              {key("upload"), upload}};
    auto sending = ask(QStringLiteral("sendSticker"), request, kAsk);
    const QVariant answer = co_await std::move(sending);
    if (!self) throw LinkDown(LinkDown::unreachable());
    co_return went(answer);
}

// The recording is stopped before anything else, so it ends even if the phone turns out to be
// away. An absent or empty one is reported as too short.
QCoro::Task<QVariant> LinkCalls::voiceSend(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    auto stopping = MacPlatform::voiceStop();
    const std::optional<QByteArray> recording = co_await std::move(stopping);
    if (!recording || recording->isEmpty()) throw PhoneError(kTooShort);
    if (!self) throw LinkDown(LinkDown::unreachable());
    auto handing = handOver(*recording);
    const QString upload = co_await std::move(handing);
    if (!self) throw LinkDown(LinkDown::unreachable());
    const QVariantMap request{{key("key"), newKey()},
                              {key("addresses"), args.value(key("addresses"))},
                              {key("name"), QStringLiteral("voice.m4a")},
                              {key("upload"), upload}};
    auto sending = ask(QStringLiteral("sendVoice"), request, kAsk);
    const QVariant answer = co_await std::move(sending);
    if (!self) throw LinkDown(LinkDown::unreachable());
    co_return QVariantMap{{key("thread"), went(answer)}, {key("millis"), qint64(0)}};
}

// ---- the outbox

QCoro::Task<> LinkCalls::flush()
{
    // Other code runs during each co_await and may call this again; the flag keeps two runs from
    // sending the same entry. While the object lives, each exit below must clear it, or later
    // calls would do nothing.
    if (m_flushing) co_return;
    m_flushing = true;
    QPointer<LinkCalls> self(this);
    // The loop walks a copy because m_outbox can change during a co_await. A text queued meanwhile
    // isn't in the copy and waits for a later run.
    const QList<Waiting> entries = m_outbox;
    for (const Waiting& entry : entries) {
        // A std::function, not a lambda: it lives in the coroutine's frame, which needs a type with linkage.
        const std::function<QList<Waiting>::iterator()> find = [this, &entry]() {
            return std::find_if(m_outbox.begin(), m_outbox.end(), [&](const Waiting& w) { return w.id == entry.id; });
        };
        // Forgotten or refused since the copy was taken.
        if (find() == m_outbox.end() || find()->failed) continue;
        bool refusedByPhone = false;
        try {
            const QVariantMap args{{key("key"), entry.key},
                                   {key("addresses"), textList(entry.addresses)},
                                   {key("body"), entry.body}};
            auto sending = ask(QStringLiteral("send"), args, kAsk);
            co_await std::move(sending);
        } catch (const PhoneError&) {
            refusedByPhone = true;
        } catch (const LinkDown&) {
            // The flag is a member, so the object must still exist. The entry keeps its key and
            // its waiting state for the next run.
            if (self) m_flushing = false;
            co_return;
        } catch (...) {
            if (self) m_flushing = false;
            throw;
        }
        if (!self) co_return;
        // Searched again, since an iterator from before the co_await may be invalid by now. If the
        // entry was removed while it was being sent, there is nothing to update.
        const auto it = find();
        if (it != m_outbox.end()) {
            if (refusedByPhone) {
                it->failed = true;
            } else {
                m_outbox.erase(it);
                // The text is in the thread now, no longer in the outbox: read it from the phone.
                stale(entry.thread);
                m_mustReread.insert(entry.thread);
            }
            outboxChanged();
        }
        announce(entry.thread);
    }
    m_flushing = false;
}

// ---- parts

QCoro::Task<std::optional<QByteArray>> LinkCalls::part(qint64 id)
{
    QPointer<LinkCalls> self(this);
    QByteArray received;
    // -1 means that no total has been told yet, which lets the loop make its first request.
    qint64 total = -1;
    try {
        while (total < 0 || received.size() < total) {
            const QVariantMap args{{key("id"), id}, {key("offset"), qint64(received.size())}};
            auto asking = ask(QStringLiteral("part"), args, kAsk);
            const QVariant answer = co_await std::move(asking);
            if (!self || !isMap(answer)) co_return std::nullopt;
            const QVariantMap chunk = answer.toMap();
            const qint64 told = toInt(chunk.value(key("total")), QStringLiteral("\"total\""));
            if (told < 0 || told > mostPartBytes) co_return std::nullopt;
            const QVariant data = chunk.value(key("data"));
            QByteArray decoded;
            if (!isNothing(data)) {
                // With the abort option one invalid character fails the piece. Qt's default would
                // skip it and decode the rest into wrong bytes.
                const auto bytes = QByteArray::fromBase64Encoding(toText(data, QStringLiteral("\"data\"")).toLatin1(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes) co_return std::nullopt;
                decoded = *bytes;
            }
            total = told;
            // An empty piece brings no progress, and the loop would ask for the same offset
            // forever. The size check after the loop then tells a complete part from one cut off.
            if (decoded.isEmpty()) break;
            received.append(decoded);
            if (received.size() > total) co_return std::nullopt;
        }
    } catch (const LinkDown&) {
        throw;
    } catch (...) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("a part could not be fetched: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
    // A part that ends early is broken, not short.
    if (received.size() < total) co_return std::nullopt;
    co_return received;
}

// Serves a part from the few kept ones, or fetches it. A hit is taken out and appended again, so
// the list runs from least to most recently used: with 1, 2, 3 held, asking for 1 leaves 2, 3, 1.
QCoro::Task<std::optional<QByteArray>> LinkCalls::video(qint64 id)
{
    QPointer<LinkCalls> self(this);
    std::optional<QByteArray> bytes;
    for (qsizetype i = 0; i < m_recentParts.size(); ++i) {
        if (m_recentParts.at(i).first == id) {
            bytes = m_recentParts.takeAt(i).second;
            break;
        }
    }
    if (!bytes) {
        auto fetching = part(id);
        bytes = co_await std::move(fetching);
    }
    if (!self || !bytes || bytes->isEmpty()) co_return std::nullopt;
    // Failed and empty fetches have returned already, so they are asked for anew next time. The
    // trimming below drops from the front, the part unused for longest.
    m_recentParts.append({id, *bytes});
    while (m_recentParts.size() > recentPartCount) m_recentParts.removeFirst();
    co_return bytes;
}

// Turns both a lost link and a part that can't be had into a LinkDown with the caller's own text,
// so a normal return has bytes in it.
QCoro::Task<QByteArray> LinkCalls::playable(qint64 id, QString away)
{
    std::optional<QByteArray> bytes;
    try {
        auto fetching = video(id);
        bytes = co_await std::move(fetching);
    } catch (const LinkDown&) {
        throw LinkDown(away);
    }
    if (!bytes) throw LinkDown(away);
    co_return *bytes;
}

}  // namespace velan
