/*
 * Builds records from maps of named fields and keeps conversation lists merged, newest first.
 * Person, Conversation and Message find their fields through a key table and a matching enum; the
 * other records ask for each field by name. A conversation's texts sit in a block that copies
 * share, and withTextsOf lets a record that is read again go on sharing the block already held. A
 * list can be merged whole, extended at its end, or merged page by page; the last needs the
 * id-to-date map from conversationDates, which must be kept together with its list from one page
 * to the next.
 */
#include "core/model.h"

#include "core/conversation_pages.h"
#include "core/held_people.h"
#include "core/plain.h"
#include "core/version.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace velan {

using namespace field;

// --- Person ---

Person::Person(QString address, std::optional<QString> name, std::optional<QString> photo)
    : m_address(std::move(address)), m_name(std::move(name)), m_photo(std::move(photo))
{
}

namespace {
using plain::What;

// The enum below numbers these names by their place, so a new key has to go into both at the same
// place. The names are in ascending order, as the map's keys are.
const std::array<QLatin1StringView, 3> kPersonKeys{QLatin1StringView("address"), QLatin1StringView("name"),
                                                   QLatin1StringView("photo")};
enum PersonKey { personAddress, personName, personPhoto };
}  // namespace

Person Person::from(const QVariantMap& map)
{
    const field::Found f(map, kPersonKeys);
    return Person(plain::textOrNothing(f[personAddress], What::quoted(QStringLiteral("address"))).value_or(QString()),
                  plain::textOrNothing(f[personName], What::quoted(QStringLiteral("name"))),
                  plain::textOrNothing(f[personPhoto], What::quoted(QStringLiteral("photo"))));
}

// An empty name counts as no name, so the address is shown instead of a blank label.
QString Person::label() const
{
    return m_name && !m_name->isEmpty() ? *m_name : m_address;
}

// --- Conversation ---

namespace {
// In ascending order, as the map keeps its keys.
const std::array<QLatin1StringView, 15> kConversationKeys{
    QLatin1StringView("archived"), QLatin1StringView("blocked"), QLatin1StringView("date"),
    QLatin1StringView("draft"),    QLatin1StringView("encrypted"), QLatin1StringView("error"),
    QLatin1StringView("group"),    QLatin1StringView("heard"),   QLatin1StringView("id"),
    QLatin1StringView("muted"),    QLatin1StringView("name"),    QLatin1StringView("people"),
    QLatin1StringView("pinned"),   QLatin1StringView("snippet"), QLatin1StringView("unread")};
// Each value is the place of its name in kConversationKeys: "id" stands at 8 there, and
// conversationId is 8. A shift in one of the two alone would read the wrong field without any
// error from the compiler.
enum ConversationKey {
    conversationArchived, conversationBlocked, conversationDate, conversationDraft, conversationEncrypted,
    conversationError, conversationGroup, conversationHeard, conversationId, conversationMuted, conversationName,
    conversationPeople, conversationPinned, conversationSnippet, conversationUnread
};

// True only for the boolean true.
bool recordFlag(const QVariant& v)
{
    // The type is tested first because QVariant::toBool also turns other values into true, such as
    // the number 1 or the text "no".
    return plain::isBool(v) && v.toBool();
}
}  // namespace

Conversation Conversation::from(const QVariantMap& map)
{
    const field::Found f(map, kConversationKeys);
    Conversation c;
    auto texts = std::make_shared<Texts>();
    c.m_id = plain::toInt(f[conversationId], What::quoted(QStringLiteral("id")));
    c.m_date = plain::toInt(f[conversationDate], What::quoted(QStringLiteral("date")));
    // People come in one of two shapes. Held people are read directly by index, with a null name
    // meaning that there is none, and get no photo; otherwise the field is read as a list of maps,
    // one for each person.
    if (const HeldPeople* held = HeldPeople::in(f[conversationPeople])) {
        texts->people.reserve(held->size());
        for (qsizetype i = 0; i < held->size(); ++i) {
            const QString& name = held->name(i);
            texts->people.append(Person(held->address(i), name.isNull() ? std::nullopt : std::optional(name)));
        }
    } else {
        const QVariantList people = plain::listOrEmpty(f[conversationPeople], What::quoted(QStringLiteral("people")));
        texts->people.reserve(people.size());
        for (const QVariant& p : people)
            texts->people.append(Person::from(plain::toMap(p, QStringLiteral("a person"))));
    }
    texts->snippet =
        plain::textOrNothing(f[conversationSnippet], What::quoted(QStringLiteral("snippet"))).value_or(QString());
    c.m_unread = recordFlag(f[conversationUnread]);
    c.m_error = recordFlag(f[conversationError]);
    c.m_archived = recordFlag(f[conversationArchived]);
    c.m_pinned = recordFlag(f[conversationPinned]);
    c.m_muted = recordFlag(f[conversationMuted]);
    RareTexts rare;
    const auto heard = plain::textOrNothing(f[conversationHeard], What::quoted(QStringLiteral("heard")));
    // A text of nothing but blanks is dropped, but one that is kept stays untrimmed.
    if (heard && !heard->trimmed().isEmpty()) rare.heard = heard;
    c.m_blocked = recordFlag(f[conversationBlocked]);
    rare.draft = plain::textOrNothing(f[conversationDraft], What::quoted(QStringLiteral("draft")));
    c.m_encrypted = recordFlag(f[conversationEncrypted]);
    rare.name = plain::textOrNothing(f[conversationName], What::quoted(QStringLiteral("name")));
    rare.group = plain::textOrNothing(f[conversationGroup], What::quoted(QStringLiteral("group")));
    // The extra block is made only when at least one of the four texts is there. Without it the
    // pointer stays null, which rare() answers with an empty block.
    if (rare.heard || rare.draft || rare.name || rare.group) texts->rare = std::make_unique<RareTexts>(std::move(rare));
    // One counter serves all conversations, and it is atomic so that records can be built on
    // several threads without two blocks getting the same number. The version belongs to the text
    // block, so a record that takes over older texts in withTextsOf takes over their version as
    // well.
    static std::atomic<quint64> textVersions{0};
    texts->version = ++textVersions;
    c.m_texts = std::move(texts);
    return c;
}

// Callers get a reference in either case and need no null test: records without rare texts share
// one empty block. The text block itself must be there, as m_texts is read without a test.
const Conversation::RareTexts& Conversation::rare() const
{
    static const RareTexts none;
    return m_texts->rare ? *m_texts->rare : none;
}

// Gives a copy with this record's own flags, id and date. Its text block is the older one when
// both say exactly the same, and otherwise stays its own.
Conversation Conversation::withTextsOf(const Conversation& older) const
{
    Conversation c = *this;
    if (!m_texts || !older.m_texts || m_texts == older.m_texts) return c;
    const Texts& a = *m_texts;
    const Texts& b = *older.m_texts;
    // The two counts of people must be equal before the loop below may use one index for both
    // lists.
    if (a.snippet != b.snippet || rare() != older.rare() || a.people.size() != b.people.size()) return c;
    for (qsizetype i = 0; i < a.people.size(); ++i) {
        const Person& p = a.people[i];
        const Person& q = b.people[i];
        if (p.address() != q.address() || p.name() != q.name() || p.photo() != q.photo()) return c;
    }
    // Sharing is all or nothing: had one person or the snippet differed, the whole new block would
    // have stayed.
    c.m_texts = older.m_texts;
    return c;
}

QString Conversation::title() const
{
    return name() ? *name() : peopleTitle(m_texts->people);
}

// A single person is shown with the full label, several with the first word of each: "Front Desk"
// and "+15550101234" become "Front, +15550101234". The order is that of the list.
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

// An argument left out keeps the present value, which is why each is an optional and not a plain
// bool. The copy shares the text block with this record, so changing a flag copies no texts.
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
    // An ending in the name wins over the type when it is two to four letters or digits:
    // "clip.MP4" gives "mp4". Without a dot the tail is empty and does not match, and a longer
    // tail such as "backup" does not either; both fall through to the type.
    if (shortEnding.match(tail).hasMatch()) return tail;
    if (m_type == QLatin1String("video/3gpp") || m_type == QLatin1String("audio/3gpp")) return QStringLiteral("3gp");
    if (m_type == QLatin1String("video/quicktime")) return QStringLiteral("mov");
    if (m_type == QLatin1String("video/webm")) return QStringLiteral("webm");
    if (m_type == QLatin1String("audio/amr")) return QStringLiteral("amr");
    // Has to stay below the exact audio types, as it would otherwise take "audio/amr" and
    // "audio/3gpp" too. Whatever is left after it, whether video or not, ends as "mp4".
    if (m_type.startsWith(QLatin1String("audio/"))) return QStringLiteral("m4a");
    return QStringLiteral("mp4");
}

namespace {
const std::array<QLatin1StringView, 14> kMessageKeys{
    QLatin1StringView("address"),  QLatin1StringView("body"),     QLatin1StringView("date"),
    QLatin1StringView("edited"),   QLatin1StringView("encrypted"), QLatin1StringView("id"),
    QLatin1StringView("kind"),     QLatin1StringView("notice"),   QLatin1StringView("original"),
    QLatin1StringView("outgoing"), QLatin1StringView("parts"),    QLatin1StringView("state"),
    QLatin1StringView("via"),      QLatin1StringView("why")};
// In step with kMessageKeys, place by place. PartKey and kPartKeys below are paired in the same
// way.
enum MessageKey {
    messageAddress, messageBody, messageDate, messageEdited, messageEncrypted, messageId, messageKind, messageNotice,
    messageOriginal, messageOutgoing, messageParts, messageState, messageVia, messageWhy
};
const std::array<QLatin1StringView, 3> kPartKeys{QLatin1StringView("id"), QLatin1StringView("name"),
                                                 QLatin1StringView("type")};
enum PartKey { partId, partName, partType };
}  // namespace

Message Message::from(const QVariantMap& map)
{
    const field::Found f(map, kMessageKeys);
    Message m;
    m.m_id = plain::toInt(f[messageId], What::quoted(QStringLiteral("id")));
    m.m_kind = plain::toText(f[messageKind], What::quoted(QStringLiteral("kind")));
    m.m_address = plain::textOrNothing(f[messageAddress], What::quoted(QStringLiteral("address"))).value_or(QString());
    m.m_body = plain::textOrNothing(f[messageBody], What::quoted(QStringLiteral("body"))).value_or(QString());
    m.m_date = plain::toInt(f[messageDate], What::quoted(QStringLiteral("date")));
    m.m_outgoing = recordFlag(f[messageOutgoing]);
    // A message that carries no state counts as sent.
    m.m_state = plain::textOrNothing(f[messageState], What::quoted(QStringLiteral("state"))).value_or(QStringLiteral("sent"));
    const QVariantList parts = plain::listOrEmpty(f[messageParts], What::quoted(QStringLiteral("parts")));
    for (const QVariant& p : parts) {
        const QVariantMap part = plain::toMap(p, QStringLiteral("a part"));
        const field::Found pf(part, kPartKeys);
        m.m_parts.append(Attachment(plain::toInt(pf[partId], What::quoted(QStringLiteral("id"))),
                                    plain::textOrNothing(pf[partType], What::quoted(QStringLiteral("type"))).value_or(QString()),
                                    plain::textOrNothing(pf[partName], What::quoted(QStringLiteral("name")))));
    }
    m.m_edited = recordFlag(f[messageEdited]);
    m.m_original = plain::textOrNothing(f[messageOriginal], What::quoted(QStringLiteral("original")));
    m.m_encrypted = recordFlag(f[messageEncrypted]);
    m.m_notice = plain::textOrNothing(f[messageNotice], What::quoted(QStringLiteral("notice")));
    m.m_why = plain::textOrNothing(f[messageWhy], What::quoted(QStringLiteral("why")));
    m.m_via = plain::textOrNothing(f[messageVia], What::quoted(QStringLiteral("via")));
    return m;
}

// The kind is part of the key, so two messages of different kinds may have the same id and still
// be told apart: kind "x" with id 12 gives "x:12".
QString Message::key() const
{
    return m_kind + QLatin1Char(':') + QString::number(m_id);
}

// --- E2eState ---

E2eState E2eState::from(const QVariantMap& map)
{
    E2eState e;
    e.m_address = textOr(map, QStringLiteral("address"));
    // With "none" as the default, a map that gives no state can still pass the first test of
    // offerable().
    e.m_state = textOr(map, QStringLiteral("state"), QStringLiteral("none"));
    e.m_verified = flag(map, QStringLiteral("verified"));
    e.m_changed = flag(map, QStringLiteral("changed"));
    e.m_safety = textOrNothing(map, QStringLiteral("safety"));
    if (const auto person = mapOrNothing(map, QStringLiteral("person"))) e.m_person = Person::from(*person);
    e.m_hasVelan = flag(map, QStringLiteral("hasVelan"));
    e.m_declined = flag(map, QStringLiteral("declined"));
    e.m_plain = numberOr(map, QStringLiteral("plain"), 0);
    e.m_friend = textOr(map, QStringLiteral("friend"));
    return e;
}

bool E2eState::on() const
{
    return m_state == QLatin1String("on");
}
// All three must hold: nothing is set up yet, the other side has the app, and the offer was not
// declined.
bool E2eState::offerable() const
{
    return m_state == QLatin1String("none") && m_hasVelan && !m_declined;
}
// Being a friend counts only while the state is "on", and only the exact text "yes" means it; an
// absent or different text is no.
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
    s.m_isDefault = flag(map, QStringLiteral("isDefault"));
    s.m_contacts = flag(map, QStringLiteral("contacts"));
    s.m_notifications = flag(map, QStringLiteral("notifications"));
    s.m_phone = flag(map, QStringLiteral("phone"));
    s.m_gmInstalled = flag(map, QStringLiteral("gmInstalled"));
    s.m_bridge = flag(map, QStringLiteral("bridge"));
    s.m_sms = flag(map, QStringLiteral("sms"));
    return s;
}

// --- MmsAttempt and MmsStatus ---

MmsAttempt MmsAttempt::from(const QVariantMap& map)
{
    MmsAttempt a;
    // The only field here read as required; line() prints it in each report of an attempt.
    a.m_at = requiredTime(map, QStringLiteral("at"));
    a.m_ok = flag(map, QStringLiteral("ok"));
    a.m_detail = textOr(map, QStringLiteral("detail"));
    return a;
}

QString MmsAttempt::line() const
{
    // The first 16 characters of yyyy-MM-ddTHH:mm:ss end with the minutes, so the seconds and a
    // possible zone offset are cut; the T then becomes a blank.
    const QString when = m_at.toString(Qt::ISODate).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    return (m_ok ? QStringLiteral("worked") : QStringLiteral("failed")) + QStringLiteral(": ") + m_detail +
        QStringLiteral(" (") + when + QLatin1Char(')');
}

MmsStatus MmsStatus::from(const QVariantMap& map)
{
    MmsStatus s;
    // dataOn, allowed and maxBytes stay optional so that report() can tell "off", "no" or a size
    // of zero from "not said".
    s.m_dataOn = boolOrNothing(map, QStringLiteral("dataOn"));
    s.m_carrier = textOrNothing(map, QStringLiteral("carrier"));
    s.m_sim = flagUnlessFalse(map, QStringLiteral("sim"));
    s.m_allowed = boolOrNothing(map, QStringLiteral("allowed"));
    s.m_maxBytes = numberOrNothing(map, QStringLiteral("maxBytes"));
    if (const auto a = mapOrNothing(map, QStringLiteral("lastSend"))) s.m_lastSend = MmsAttempt::from(*a);
    if (const auto a = mapOrNothing(map, QStringLiteral("lastDownload"))) s.m_lastDownload = MmsAttempt::from(*a);
    s.m_waiting = numberOr(map, QStringLiteral("waiting"), 0);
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
    // Rounded down in units of 1024 bytes, so the report does not promise more than the limit:
    // 307,199 bytes are shown as 299 KB, and 307,200 as 300 KB.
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
    a.m_old = textOrNothing(map, QStringLiteral("old"));
    a.m_oldLabel = textOrNothing(map, QStringLiteral("oldLabel"));
    a.m_oldInstalled = flag(map, QStringLiteral("oldInstalled"));
    a.m_oldHasRcs = flag(map, QStringLiteral("oldHasRcs"));
    // The counts are optional, so a count that was not given stays distinct from a count of zero.
    a.m_texts = numberOrNothing(map, QStringLiteral("texts"));
    a.m_recentTexts = numberOrNothing(map, QStringLiteral("recentTexts"));
    a.m_pictures = numberOrNothing(map, QStringLiteral("pictures"));
    a.m_lastReceived = timeOrNothing(map, QStringLiteral("lastReceived"));
    a.m_samsungChats = numberOrNothing(map, QStringLiteral("samsungChats"));
    a.m_sideloaded = flag(map, QStringLiteral("sideloaded"));
    return a;
}

PairingState PairingState::from(const QVariantMap& map)
{
    PairingState p;
    p.m_phase = textOr(map, QStringLiteral("phase"), QStringLiteral("none"));
    p.m_name = textOr(map, QStringLiteral("name"));
    p.m_mode = textOr(map, QStringLiteral("mode"), QStringLiteral("both"));
    p.m_offered = textOr(map, QStringLiteral("offered"), QStringLiteral("both"));
    p.m_relay = textOr(map, QStringLiteral("relay"));
    p.m_code = textOrNothing(map, QStringLiteral("code"));
    p.m_mine = flag(map, QStringLiteral("mine"));
    p.m_theirs = flag(map, QStringLiteral("theirs"));
    p.m_error = textOrNothing(map, QStringLiteral("error"));
    return p;
}

Computer Computer::from(const QVariantMap& map)
{
    // A zero is taken as no time, just like an absent one; it would otherwise become a date at the
    // start of the epoch.
    auto timeUnlessZero = [&](const char* k) -> std::optional<QDateTime> {
        const auto ms = numberOrNothing(map, K(k));
        if (!ms || *ms == 0) return std::nullopt;
        return plain::localTime(*ms);
    };
    Computer c;
    c.m_id = textOr(map, QStringLiteral("id"));
    c.m_name = textOr(map, QStringLiteral("name"), QStringLiteral("A computer"));
    c.m_mode = textOr(map, QStringLiteral("mode"), QStringLiteral("both"));
    c.m_relay = textOr(map, QStringLiteral("relay"));
    c.m_since = timeUnlessZero("since");
    c.m_seen = timeUnlessZero("seen");
    c.m_via = textOrNothing(map, QStringLiteral("via"));
    return c;
}

UpdateState UpdateState::from(const QVariantMap& map)
{
    UpdateState u;
    u.m_phase = textOr(map, QStringLiteral("phase"), QStringLiteral("idle"));
    u.m_current = textOr(map, QStringLiteral("current"));
    u.m_available = textOrNothing(map, QStringLiteral("available"));
    // Kept as nothing when absent, so that an unknown progress is not taken for one that stands at
    // zero.
    u.m_progress = realOrNothing(map, QStringLiteral("progress"));
    u.m_error = textOrNothing(map, QStringLiteral("error"));
    u.m_auto = flagUnlessFalse(map, QStringLiteral("auto"));
    u.m_canInstall = flagUnlessFalse(map, QStringLiteral("canInstall"));
    u.m_source = textOr(map, QStringLiteral("source"));
    return u;
}

// --- VideoPreview and VoicePlayback ---

VideoPreview VideoPreview::from(const QVariantMap& map)
{
    VideoPreview v;
    v.m_picture = bytesOrNothing(map, QStringLiteral("picture"));
    // Numbers that are absent become 0 here and in the lines below, which facts() reads as not
    // known and leaves out.
    v.m_length = Millis(numberOr(map, QStringLiteral("millis"), 0));
    v.m_width = numberOr(map, QStringLiteral("width"), 0);
    v.m_height = numberOr(map, QStringLiteral("height"), 0);
    v.m_videoWidth = numberOr(map, QStringLiteral("videoWidth"), 0);
    v.m_videoHeight = numberOr(map, QStringLiteral("videoHeight"), 0);
    v.m_bytes = numberOr(map, QStringLiteral("bytes"), 0);
    return v;
}

VideoPreview VideoPreview::from(const QVariant& value)
{
    // A value of nothing is accepted and gives a default preview; it is tested first so that only
    // a value that is there has to be a map.
    if (plain::isNothing(value)) return VideoPreview();
    return from(plain::toMap(value, QStringLiteral("the video preview")));
}

std::optional<QString> VideoPreview::facts() const
{
    QStringList pieces;
    // Both sides are needed, as one alone would say nothing useful. These are the measures of the
    // video, not m_width and m_height.
    if (m_videoWidth > 0 && m_videoHeight > 0)
        pieces << QString::number(m_videoWidth) + QStringLiteral(" × ") + QString::number(m_videoHeight);
    if (m_bytes > 0) {
        // Units of 1000 here, unlike the 1024 of the MMS report. Kilobytes are rounded up, so a
        // single byte still reads "1 KB" and not "0 KB"; 1,500,000 bytes read "1.5 MB".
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
    // The default is -1 and not 0, so an absent part is not mistaken for a part with the id 0.
    p.m_part = numberOr(map, QStringLiteral("part"), -1);
    p.m_position = Millis(numberOr(map, QStringLiteral("position"), 0));
    p.m_duration = Millis(numberOr(map, QStringLiteral("duration"), 0));
    p.m_playing = flag(map, QStringLiteral("playing"));
    return p;
}

// --- merging ---

namespace {
// Newest first; equal dates: the larger id first.
constexpr auto conversationNewerFirst = [](const Conversation& a, const Conversation& b) {
    // Two records tie only when date and id are both equal, so the place of a conversation in a
    // sorted list follows from these two values alone. heldPlace and the page merge rely on that.
    if (a.ms() != b.ms()) return a.ms() > b.ms();
    return a.id() > b.id();
};

// A list read newest first mostly lands in order already: then nothing moves.
void sortNewerFirst(QList<Conversation>& list)
{
    if (!std::is_sorted(list.cbegin(), list.cend(), conversationNewerFirst))
        std::sort(list.begin(), list.end(), conversationNewerFirst);
}
}  // namespace

// A conversation in both lists is taken from the newer one, and an id said twice within a list
// ends as its last record. No older list counts as an empty one. The result holds each id once, in
// newest first order.
QList<Conversation> mergeConversations(std::optional<QList<Conversation>> older, const QList<Conversation>& newer,
                                       const std::optional<QSet<qint64>>& only)
{
    // The older list is taken over, not copied: a list read page by page is merged once a page.
    QList<Conversation> source = older ? std::move(*older) : QList<Conversation>();
    QList<Conversation> all;
    all.reserve(source.size() + newer.size());
    // Maps an id to its index in `all`. The indexes hold only while nothing is removed or
    // reordered, so the filter and the sort have to wait until both lists are in.
    QHash<qint64, qsizetype> at;
    at.reserve(source.size() + newer.size());
    auto put = [&](auto&& c) {
        const auto it = at.constFind(c.id());
        if (it != at.constEnd()) {
            // The replacement stays at the old index even if its date has changed; the sort at the
            // end puts it right.
            all[*it] = std::forward<decltype(c)>(c);
        } else {
            at.insert(c.id(), all.size());
            all.append(std::forward<decltype(c)>(c));
        }
    };
    for (Conversation& c : source) put(std::move(c));
    for (const Conversation& c : newer) {
        // The page read again mostly says what the list holds: its records keep the held texts,
        // which the shown rows, the search and the tags hold too, instead of a second copy.
        const auto it = at.constFind(c.id());
        put(it != at.constEnd() ? c.withTextsOf(all[*it]) : c);
    }
    // The filter covers held and new records alike: an id missing from the set disappears from the
    // list even if it was held before.
    if (only) all.removeIf([&](const Conversation& c) { return !only->contains(c.id()); });
    sortNewerFirst(all);
    return all;
}

void appendConversations(QList<Conversation>& list, QList<Conversation> newer)
{
    // Taken before the append, as it marks the join. The check then starts at the last held
    // record: with 50 held it begins at index 49, so that record is compared with the first new
    // one. Nothing is matched by id here, so an id in both lists would stand twice.
    const qsizetype held = list.size();
    list.append(std::move(newer));
    // The held part is in order already: only where the page joins it and the page itself are looked at.
    if (!std::is_sorted(list.cbegin() + std::max<qsizetype>(0, held - 1), list.cend(), conversationNewerFirst))
        sortNewerFirst(list);
}

// The index that mergeConversationPage needs: the date under which each id stands in the list. An
// empty answer for a list with records, or a smaller one where an id stands twice, differs in size
// from the list, and that makes the page merge fall back to the whole merge.
QHash<qint64, qint64> conversationDates(const QList<Conversation>& list)
{
    // A list out of the merge's order (the phone's own) has none: a page merges into it whole.
    if (!std::is_sorted(list.cbegin(), list.cend(), conversationNewerFirst)) return {};
    QHash<qint64, qint64> dates;
    dates.reserve(list.size());
    for (const Conversation& c : list) dates.insert(c.id(), c.ms());
    return dates;
}

namespace {
// Where the record of `id` held at `ms` stands in a list in the merge's order; -1 when it is not there.
qsizetype heldPlace(const QList<Conversation>& list, qint64 id, qint64 ms)
{
    // A binary search for the first record that does not stand before the wanted one. With (date,
    // id) pairs (30,4), (20,9), (20,5), (10,1), looking for id 5 at 20 passes the first two and
    // stops at index 2. The test after it confirms the find, as the search also stops somewhere
    // when the record is absent.
    const auto it = std::partition_point(
        list.cbegin(), list.cend(), [&](const Conversation& c) { return c.ms() != ms ? c.ms() > ms : c.id() > id; });
    return it != list.cend() && it->id() == id && it->ms() == ms ? qsizetype(it - list.cbegin()) : -1;
}

void mergeWhole(QList<Conversation>& list, QHash<qint64, qint64>& dates, const QList<Conversation>& page,
                const std::optional<QSet<qint64>>& only)
{
    // The dates are read again from the finished list, so the two fit each other for the next
    // page.
    list = mergeConversations(std::move(list), page, only);
    dates = conversationDates(list);
}
}  // namespace

// Reaches the same list as mergeConversations, but changes only what the page changes. The page is
// first collected in `incoming` while list and dates stay untouched, then records with the same
// date are replaced in place, and last the end of the list is rebuilt for those that are new or
// have moved.
void mergeConversationPage(QList<Conversation>& list, QHash<qint64, qint64>& dates, const QList<Conversation>& page,
                           const std::optional<QSet<qint64>>& only)
{
    // A cheap sign that the dates do not belong to this list. Equal sizes alone do not prove that
    // they fit, so heldPlace checks the place of each held record as well.
    if (dates.size() != list.size()) return mergeWhole(list, dates, page, only);
    // The page as the whole merge takes it: a conversation said twice is its last record, holding the
    // texts of the one before where they say the same, and one held holds the held texts. Each keeps
    // the place its held record stands at (-1: none held).
    struct Incoming {
        Conversation c;
        qsizetype at;
    };
    QList<Incoming> incoming;
    incoming.reserve(page.size());
    QHash<qint64, qsizetype> inPage;
    inPage.reserve(page.size());
    for (const Conversation& c : page) {
        const auto again = inPage.constFind(c.id());
        if (again != inPage.constEnd()) {
            Incoming& before = incoming[*again];
            // Only the record is replaced. `before.at` stays right, since it is the place of the
            // held record with the same id.
            before.c = c.withTextsOf(before.c);
            continue;
        }
        inPage.insert(c.id(), incoming.size());
        const auto held = dates.constFind(c.id());
        if (held == dates.constEnd()) {
            incoming.append({c, -1});
            continue;
        }
        const qsizetype at = heldPlace(list, c.id(), *held);
        // Giving up in the middle of the page is possible because nothing has been written to the
        // list or the dates so far.
        if (at < 0) return mergeWhole(list, dates, page, only);  // not in the merge's order: taken whole
        incoming.append({c.withTextsOf(std::as_const(list)[at]), at});
    }
    // A record that keeps its date keeps its place: it is replaced there, and only the records that
    // come or move are merged in, from the first place that changes on.
    QList<Conversation> moving;
    moving.reserve(incoming.size());
    QList<qsizetype> moved;
    for (Incoming& in : incoming) {
        // The same id and date mean the same place, and the date map needs no change either.
        // Reading through as_const keeps a list shared with others from being copied for a mere
        // comparison.
        if (in.at >= 0 && std::as_const(list)[in.at].ms() == in.c.ms()) {
            list[in.at] = std::move(in.c);
            continue;
        }
        // The old place is noted so that the record there is left out below. The insert then adds
        // a new id or overwrites the old date, so the map keeps one entry for each record.
        if (in.at >= 0) moved.append(in.at);
        dates.insert(in.c.id(), in.c.ms());
        moving.append(std::move(in.c));
    }
    if (!moving.isEmpty()) {
        // Both are sorted so that one walk over the list is enough: moving.front() is then the
        // newest record to place, and moved.front() the first place given up.
        std::sort(moving.begin(), moving.end(), conversationNewerFirst);
        std::sort(moved.begin(), moved.end());
        // Finds where the newest incoming record belongs; a place given up further ahead wins in
        // the next line. With dates 50, 40, 30, 20, turning 20 into 45 starts at index 1 and gives
        // 50, 45, 40, 30. Turning 40 into 10 belongs at the end, but starts at index 1 too, where
        // the old record has to go.
        qsizetype from = qsizetype(std::lower_bound(list.cbegin(), list.cend(), moving.front(), conversationNewerFirst)
                                   - list.cbegin());
        if (!moved.isEmpty()) from = std::min(from, moved.front());
        QList<Conversation> tail;
        tail.reserve(list.size() - from - moved.size() + moving.size());
        auto next = moving.begin();
        auto skip = moved.cbegin();
        for (qsizetype at = from; at < list.size(); ++at) {
            // This is the old record of a conversation that moved; its new one comes from
            // `moving`, so keeping both would show it twice.
            if (skip != moved.cend() && *skip == at) {
                ++skip;
                continue;
            }
            Conversation& c = list[at];
            while (next != moving.end() && conversationNewerFirst(*next, c)) tail.append(std::move(*next++));
            tail.append(std::move(c));
        }
        while (next != moving.end()) tail.append(std::move(*next++));
        // From here on the list holds only emptied records and old ones that were skipped. They
        // are cut before the rebuilt end goes in, while the part before `from` is never moved.
        list.erase(list.begin() + from, list.end());
        list.append(std::move(tail));
    }
    if (only) {
        // Runs for a page without moves as well, since the set may have shrunk. Removing keeps the
        // order, so no sort is needed, and the dates lose the same ids so that both sizes still
        // agree at the next page.
        list.removeIf([&](const Conversation& c) { return !only->contains(c.id()); });
        dates.removeIf([&](const auto& entry) { return !only->contains(entry.key()); });
    }
}

}  // namespace velan
