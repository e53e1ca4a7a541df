#include "core/model.h"

#include "core/plain.h"
#include "core/version.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace velan {

using namespace field;

namespace {
}  // namespace

// --- Person ---

Person::Person(QString address, std::optional<QString> name, std::optional<QString> photo)
    : m_address(std::move(address)), m_name(std::move(name)), m_photo(std::move(photo))
{
}

Person Person::from(const QVariantMap& map)
{
    return Person(textOr(map, K("address")), textOrNothing(map, K("name")), textOrNothing(map, K("photo")));
}

QString Person::label() const
{
    return m_name && !m_name->isEmpty() ? *m_name : m_address;
}

// --- Conversation ---

Conversation Conversation::from(const QVariantMap& map)
{
    Conversation c;
    c.m_id = requiredNumber(map, K("id"));
    c.m_date = requiredTime(map, K("date"));
    const QVariantList people = listOrEmpty(map, K("people"));
    for (const QVariant& p : people) c.m_people.append(Person::from(plain::toMap(p, K("a person"))));
    c.m_snippet = textOr(map, K("snippet"));
    c.m_unread = flag(map, K("unread"));
    c.m_error = flag(map, K("error"));
    c.m_archived = flag(map, K("archived"));
    c.m_pinned = flag(map, K("pinned"));
    c.m_muted = flag(map, K("muted"));
    const auto heard = textOrNothing(map, K("heard"));
    if (heard && !heard->trimmed().isEmpty()) c.m_heard = heard;
    c.m_blocked = flag(map, K("blocked"));
    c.m_draft = textOrNothing(map, K("draft"));
    c.m_encrypted = flag(map, K("encrypted"));
    c.m_name = textOrNothing(map, K("name"));
    c.m_group = textOrNothing(map, K("group"));
    return c;
}

QString Conversation::title() const
{
    return m_name ? *m_name : peopleTitle(m_people);
}

QString Conversation::peopleTitle(const QList<Person>& people)
{
    if (people.isEmpty()) return QStringLiteral("Unknown");
    if (people.size() == 1) return people.first().label();
    QStringList parts;
    for (const Person& p : people) {
        const QString label = p.label();
        const qsizetype blank = label.indexOf(QLatin1Char(' '));
        parts.append(blank < 0 ? label : label.left(blank));
    }
    return parts.join(QStringLiteral(", "));
}

Conversation Conversation::copyWith(std::optional<bool> archived, std::optional<bool> pinned,
                                    std::optional<bool> unread) const
{
    Conversation c = *this;
    if (archived) c.m_archived = *archived;
    if (pinned) c.m_pinned = *pinned;
    if (unread) c.m_unread = *unread;
    return c;
}

// --- Attachment and Message ---

QString Attachment::ending() const
{
    const QString name = m_name.value_or(QString());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString tail = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const QRegularExpression shortEnding(QStringLiteral("^[a-z0-9]{2,4}$"));
    if (shortEnding.match(tail).hasMatch()) return tail;
    if (m_type == QLatin1String("video/3gpp") || m_type == QLatin1String("audio/3gpp")) return QStringLiteral("3gp");
    if (m_type == QLatin1String("video/quicktime")) return QStringLiteral("mov");
    if (m_type == QLatin1String("video/webm")) return QStringLiteral("webm");
    if (m_type == QLatin1String("audio/amr")) return QStringLiteral("amr");
    if (m_type.startsWith(QLatin1String("audio/"))) return QStringLiteral("m4a");
    return QStringLiteral("mp4");
}

Message Message::from(const QVariantMap& map)
{
    Message m;
    m.m_id = requiredNumber(map, K("id"));
    m.m_kind = plain::toText(map.value(K("kind")), K("\"kind\""));
    m.m_address = textOr(map, K("address"));
    m.m_body = textOr(map, K("body"));
    m.m_ms = requiredNumber(map, K("date"));
    m.m_date = plain::localTime(m.m_ms);
    m.m_outgoing = flag(map, K("outgoing"));
    m.m_state = textOr(map, K("state"), K("sent"));
    const QVariantList parts = listOrEmpty(map, K("parts"));
    for (const QVariant& p : parts) {
        const QVariantMap part = plain::toMap(p, K("a part"));
        m.m_parts.append(
            Attachment(requiredNumber(part, K("id")), textOr(part, K("type")), textOrNothing(part, K("name"))));
    }
    m.m_edited = flag(map, K("edited"));
    m.m_original = textOrNothing(map, K("original"));
    m.m_encrypted = flag(map, K("encrypted"));
    m.m_notice = textOrNothing(map, K("notice"));
    m.m_why = textOrNothing(map, K("why"));
    m.m_via = textOrNothing(map, K("via"));
    return m;
}

QString Message::key() const
{
    return m_kind + QLatin1Char(':') + QString::number(m_id);
}

// --- E2eState ---

E2eState E2eState::from(const QVariantMap& map)
{
    E2eState e;
    e.m_address = textOr(map, K("address"));
    e.m_state = textOr(map, K("state"), K("none"));
    e.m_verified = flag(map, K("verified"));
    e.m_changed = flag(map, K("changed"));
    e.m_safety = textOrNothing(map, K("safety"));
    if (const auto person = mapOrNothing(map, K("person"))) e.m_person = Person::from(*person);
    e.m_hasVelan = flag(map, K("hasVelan"));
    e.m_declined = flag(map, K("declined"));
    e.m_plain = numberOr(map, K("plain"), 0);
    e.m_friend = textOr(map, K("friend"));
    return e;
}

bool E2eState::on() const
{
    return m_state == QLatin1String("on");
}
bool E2eState::offerable() const
{
    return m_state == QLatin1String("none") && m_hasVelan && !m_declined;
}
bool E2eState::isFriend() const
{
    return on() && m_friend == QLatin1String("yes");
}
bool E2eState::plainWarning() const
{
    return on() && m_plain > 0;
}

// --- SmsStatus ---

SmsStatus SmsStatus::from(const QVariantMap& map)
{
    SmsStatus s;
    s.m_isDefault = flag(map, K("isDefault"));
    s.m_contacts = flag(map, K("contacts"));
    s.m_notifications = flag(map, K("notifications"));
    s.m_phone = flag(map, K("phone"));
    s.m_gmInstalled = flag(map, K("gmInstalled"));
    s.m_bridge = flag(map, K("bridge"));
    s.m_sms = flag(map, K("sms"));
    return s;
}

// --- MmsAttempt and MmsStatus ---

MmsAttempt MmsAttempt::from(const QVariantMap& map)
{
    MmsAttempt a;
    a.m_at = requiredTime(map, K("at"));
    a.m_ok = flag(map, K("ok"));
    a.m_detail = textOr(map, K("detail"));
    return a;
}

QString MmsAttempt::line() const
{
    const QString when = m_at.toString(Qt::ISODate).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    return (m_ok ? QStringLiteral("worked") : QStringLiteral("failed")) + QStringLiteral(": ") + m_detail +
        QStringLiteral(" (") + when + QLatin1Char(')');
}

MmsStatus MmsStatus::from(const QVariantMap& map)
{
    MmsStatus s;
    s.m_dataOn = boolOrNothing(map, K("dataOn"));
    s.m_carrier = textOrNothing(map, K("carrier"));
    s.m_sim = flagUnlessFalse(map, K("sim"));
    s.m_allowed = boolOrNothing(map, K("allowed"));
    s.m_maxBytes = numberOrNothing(map, K("maxBytes"));
    if (const auto a = mapOrNothing(map, K("lastSend"))) s.m_lastSend = MmsAttempt::from(*a);
    if (const auto a = mapOrNothing(map, K("lastDownload"))) s.m_lastDownload = MmsAttempt::from(*a);
    s.m_waiting = numberOr(map, K("waiting"), 0);
    return s;
}

QString MmsStatus::report() const
{
    const QString notSaid = QStringLiteral("not said");
    auto yesNo = [&](const std::optional<bool>& v, const char* yes, const char* no) {
        return v ? QString::fromLatin1(*v ? yes : no) : notSaid;
    };
    QStringList lines;
    lines << QStringLiteral("Velan Zududaviv %1, picture messages").arg(QString::fromLatin1(kAppVersion));
    lines << QStringLiteral("Carrier: ") + m_carrier.value_or(notSaid);
    lines << QStringLiteral("SIM for texts: ") + (m_sim ? QStringLiteral("yes") : QStringLiteral("none"));
    lines << QStringLiteral("Mobile data: ") + yesNo(m_dataOn, "on", "off");
    lines << QStringLiteral("Allowed by the carrier's settings: ") + yesNo(m_allowed, "yes", "no");
    lines << QStringLiteral("Largest message: ") +
            (m_maxBytes ? QString::number(qint64(std::floor(double(*m_maxBytes) / 1024.0))) + QStringLiteral(" KB")
                        : notSaid);
    lines << QStringLiteral("Last sent: ") + (m_lastSend ? m_lastSend->line() : QStringLiteral("none yet"));
    lines << QStringLiteral("Last fetched: ") + (m_lastDownload ? m_lastDownload->line() : QStringLiteral("none yet"));
    lines << QStringLiteral("Waiting to be fetched: ") + QString::number(m_waiting);
    return lines.join(QLatin1Char('\n'));
}

// --- Arriving, PairingState, Computer, UpdateState ---

Arriving Arriving::from(const QVariantMap& map)
{
    Arriving a;
    a.m_old = textOrNothing(map, K("old"));
    a.m_oldLabel = textOrNothing(map, K("oldLabel"));
    a.m_oldInstalled = flag(map, K("oldInstalled"));
    a.m_oldHasRcs = flag(map, K("oldHasRcs"));
    a.m_texts = numberOrNothing(map, K("texts"));
    a.m_recentTexts = numberOrNothing(map, K("recentTexts"));
    a.m_pictures = numberOrNothing(map, K("pictures"));
    a.m_lastReceived = timeOrNothing(map, K("lastReceived"));
    a.m_samsungChats = numberOrNothing(map, K("samsungChats"));
    a.m_sideloaded = flag(map, K("sideloaded"));
    return a;
}

PairingState PairingState::from(const QVariantMap& map)
{
    PairingState p;
    p.m_phase = textOr(map, K("phase"), K("none"));
    p.m_name = textOr(map, K("name"));
    p.m_mode = textOr(map, K("mode"), K("both"));
    p.m_offered = textOr(map, K("offered"), K("both"));
    p.m_relay = textOr(map, K("relay"));
    p.m_code = textOrNothing(map, K("code"));
    p.m_mine = flag(map, K("mine"));
    p.m_theirs = flag(map, K("theirs"));
    p.m_error = textOrNothing(map, K("error"));
    return p;
}

Computer Computer::from(const QVariantMap& map)
{
    auto timeUnlessZero = [&](const char* k) -> std::optional<QDateTime> {
        const auto ms = numberOrNothing(map, K(k));
        if (!ms || *ms == 0) return std::nullopt;
        return plain::localTime(*ms);
    };
    Computer c;
    c.m_id = textOr(map, K("id"));
    c.m_name = textOr(map, K("name"), QStringLiteral("A computer"));
    c.m_mode = textOr(map, K("mode"), K("both"));
    c.m_relay = textOr(map, K("relay"));
    c.m_since = timeUnlessZero("since");
    c.m_seen = timeUnlessZero("seen");
    c.m_via = textOrNothing(map, K("via"));
    return c;
}

UpdateState UpdateState::from(const QVariantMap& map)
{
    UpdateState u;
    u.m_phase = textOr(map, K("phase"), K("idle"));
    u.m_current = textOr(map, K("current"));
    u.m_available = textOrNothing(map, K("available"));
    u.m_progress = realOrNothing(map, K("progress"));
    u.m_error = textOrNothing(map, K("error"));
    u.m_auto = flagUnlessFalse(map, K("auto"));
    u.m_canInstall = flagUnlessFalse(map, K("canInstall"));
    u.m_source = textOr(map, K("source"));
    return u;
}

// --- VideoPreview and VoicePlayback ---

VideoPreview VideoPreview::from(const QVariantMap& map)
{
    VideoPreview v;
    v.m_picture = bytesOrNothing(map, K("picture"));
    v.m_length = Millis(numberOr(map, K("millis"), 0));
    v.m_width = numberOr(map, K("width"), 0);
    v.m_height = numberOr(map, K("height"), 0);
    v.m_videoWidth = numberOr(map, K("videoWidth"), 0);
    v.m_videoHeight = numberOr(map, K("videoHeight"), 0);
    v.m_bytes = numberOr(map, K("bytes"), 0);
    return v;
}

VideoPreview VideoPreview::from(const QVariant& value)
{
    if (plain::isNothing(value)) return VideoPreview();
    return from(plain::toMap(value, QStringLiteral("the video preview")));
}

std::optional<QString> VideoPreview::facts() const
{
    QStringList pieces;
    if (m_videoWidth > 0 && m_videoHeight > 0)
        pieces << QString::number(m_videoWidth) + QStringLiteral(" × ") + QString::number(m_videoHeight);
    if (m_bytes > 0) {
        if (m_bytes < 1'000'000)
            pieces << QString::number(qint64(std::ceil(double(m_bytes) / 1000.0))) + QStringLiteral(" KB");
        else
            pieces << QString::number(double(m_bytes) / 1'000'000.0, 'f', 1) + QStringLiteral(" MB");
    }
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.join(QStringLiteral(" · "));
}

VoicePlayback VoicePlayback::from(const QVariantMap& map)
{
    VoicePlayback p;
    p.m_part = numberOr(map, K("part"), -1);
    p.m_position = Millis(numberOr(map, K("position"), 0));
    p.m_duration = Millis(numberOr(map, K("duration"), 0));
    p.m_playing = flag(map, K("playing"));
    return p;
}

// --- merging ---

QList<Conversation> mergeConversations(const std::optional<QList<Conversation>>& older,
                                       const QList<Conversation>& newer, const std::optional<QSet<qint64>>& only)
{
    QHash<qint64, qsizetype> at;
    QList<Conversation> all;
    auto put = [&](const Conversation& c) {
        const auto it = at.constFind(c.id());
        if (it != at.constEnd()) {
            all[*it] = c;
        } else {
            at.insert(c.id(), all.size());
            all.append(c);
        }
    };
    if (older)
        for (const Conversation& c : *older) put(c);
    for (const Conversation& c : newer) put(c);
    if (only) all.removeIf([&](const Conversation& c) { return !only->contains(c.id()); });
    std::sort(all.begin(), all.end(), [](const Conversation& a, const Conversation& b) {
        if (a.date() != b.date()) return a.date() > b.date();
        return a.id() > b.id();
    });
    return all;
}

}  // namespace velan
