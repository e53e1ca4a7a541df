#pragma once
// For the benchmark's phone: a conversation list shaped like a user's, the same for every run (a
// fixed seed) and for any conversation asked alone (each is made from its own number).
//
// Names in Latin, Cyrillic, Arabic and Hebrew (right to left), Greek, Devanagari, Thai, Chinese,
// Japanese and Korean, some with emoji, some contacts without a name; a share of contacts with a
// photo; texts from one word or emoji to several kilobytes, with links, codes and emoji; about
// 0.6 % pinned, scattered over the whole list; archived, muted, unread, blocked, failed, drafts;
// groups of up to 40 people, some named; threads of 300 messages, a picture in about one of ten.
//
// The photos and pictures are made when the phone starts, from the seed: noise over gradients,
// encoded as JPEG and PNG of a few hundred kilobytes each.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstdint>

namespace e2e_phone {

constexpr quint64 kSeed = 0x5eed'2026'1218'0001ULL;
constexpr qint64 kNewest = 1'700'000'000'000;
constexpr int kThreadMessages = 300;
constexpr int kPictures = 16;  // distinct pictures, shared by photos and message parts

// A small generator of its own: the same numbers on every machine and library.
class Draw {
public:
    Draw(quint64 salt, qint64 n)
        : m_state(kSeed ^ (salt * 0x9e37'79b9'7f4a'7c15ULL) ^ quint64(n) * 0xbf58'476d'1ce4'e5b9ULL)
    {
        next();
    }

    quint64 next()
    {
        quint64 z = (m_state += 0x9e37'79b9'7f4a'7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11ebULL;
        return z ^ (z >> 31);
    }
    qint64 below(qint64 n) { return n > 0 ? qint64(next() % quint64(n)) : 0; }
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    bool chance(double p) { return double(next() >> 11) / double(1ULL << 53) < p; }
    template <typename T>
    const T& pick(const QList<T>& from)
    {
        return from.at(below(from.size()));
    }

private:
    quint64 m_state;
};

// One script's words: what its people are called and what they write.
struct Script {
    QStringList first;
    QStringList last;
    QStringList words;
    QStringList groups;
};

inline const QList<Script>& scripts()
{
    static const QList<Script> all{
        {{"Ada",   "Grace",  "Zoë",     "Łukasz", "José",
          "Søren", "Amélie", "Björn",   "Chiara", "Nguyễn",
          "Ngozi", "Oğuz",   "Siobhán", "Mateus", "Jürgen",
          "Inês",  "Kofi",   "Priya",   "Sam",    "Maximilian-Alexander"},
         {"Lovelace", "Hopper", "O’Neil", "Kowalski", "García Márquez", "Andersen", "Dubois", "Öztürk", "Müller",
          "Okafor", "Nakamura", "van der Berg", "Fitzgerald-Whitmore", "Þórsdóttir"},
         {"see",         "you",     "at",       "the",   "station", "tomorrow", "thanks", "ok",    "dinner",  "meeting",
          "moved",       "to",      "Friday",   "bring", "tickets", "running",  "late",   "call",  "me",      "when",
          "can",         "happy",   "birthday", "love",  "it",      "sounds",   "good",   "where", "are",     "we",
          "Tuesday",     "parking", "is",       "full",  "again",   "did",      "get",    "my",    "message", "photos",
          "from",        "last",    "night",    "haha",  "no",      "worries",  "on",     "way",   "café",    "naïve",
          "rendez-vous", "über",    "mañana",   "déjà",  "vu"},
         {"Family", "Climbing crew 🧗", "Book club", "Team ✨ Offsite", "Flat 4B", "Wedding 💍 planning"}},
        {{"Анна", "Дмитрий", "Ольга", "Сергей", "Наталья", "Алексей", "Мария", "Иван", "Юлия", "Павел"},
         {"Иванова", "Смирнов", "Кузнецова", "Попов", "Соколова", "Лебедев", "Новикова", "Морозов"},
         {"привет", "как",     "дела",      "увидимся", "завтра",  "спасибо", "хорошо",  "встреча",
          "в",      "пятницу", "опаздываю", "позвони",  "мне",     "когда",   "сможешь", "купи",
          "хлеба",  "и",       "молока",    "всё",      "отлично", "до",      "вечера"},
         {"Семья", "Дача 🌲", "Работа"}},
        {{"ليلى", "سارا", "محمد", "فاطمة", "يوسف", "نور", "أحمد", "مريم", "عمر", "هالة"},
         {"حداد", "العلي", "الزهراء", "منصور", "الهدى", "خليل", "سعيد", "فاروق", "ناصر"},
         {"مرحبا", "نلتقي",  "في",  "المحطة", "الساعة", "السادسة", "لا",     "تنسَ", "التذاكر", "شكرا", "غدا", "العشاء",
          "مع",    "الجميع", "كيف", "حالك",   "أنا",    "في",      "الطريق", "إن",  "شاء",     "الله", "تمام"},
         {"العائلة 🌙", "أصدقاء الجامعة"}},
        {{"נועה", "דוד", "מיכל", "יונתן", "שירה", "אורי", "תמר", "איתי"},
         {"לוי", "כהן", "אברהם", "פרץ", "מזרחי", "ביטון", "פרידמן", "שפירא"},
         {"שלום", "ניפגש", "בתחנה", "בשש", "תביא", "את",  "המפה", "תודה", "מחר",  "ארוחת",
          "ערב",  "עם",    "כולם",  "מה",  "נשמע", "אני", "בדרך", "סבבה", "לילה", "טוב"},
         {"בית הספר", "משפחה 🕎"}},
        {{"伟", "娜", "敏", "洋", "静", "花子", "一郎", "美咲", "민준", "서연", "지훈"},
         {"王", "李", "张", "刘", "陈", "佐藤", "鈴木", "高橋", "김", "이", "박"},
         {"你好",       "明天", "见",     "谢谢",         "我们", "在",           "车站",
          "晚饭",       "改到", "星期五", "お疲れ様です", "駅で", "会いましょう", "ありがとう",
          "안녕하세요", "내일", "봐요",   "고마워요",     "好的", "没问题"},
         {"読書会", "家族 🏮", "동창회"}},
        {{"Γιώργος", "प्रिया", "สมชาย", "Eleni", "Arjun"},
         {"Παπαδόπουλος", "शर्मा", "ใจดี", "Κωνσταντίνου"},
         {"καλημέρα", "ευχαριστώ", "नमस्ते", "धन्यवाद", "สวัสดี", "ขอบคุณ", "see", "you", "soon"},
         {"Παρέα", "परिवार"}},
    };
    return all;
}

inline const QStringList& emoji()
{
    static const QStringList all{"😀",
                                 "👍🏽",
                                 "🎉",
                                 "❤️",
                                 "🚉",
                                 "🎟️",
                                 "👨‍👩‍👧‍👦",
                                 "🇯🇵",
                                 "🤷‍♀️",
                                 "🔥",
                                 "😂",
                                 "🙏🏾",
                                 "🐪",
                                 "🌻",
                                 "🧗‍♀️",
                                 "🏳️‍🌈",
                                 "👩🏿‍💻",
                                 "🥳",
                                 "😴",
                                 "🍕"};
    return all;
}

// The script a contact or conversation mostly writes in: Latin most often.
inline const Script& scriptOf(Draw& d)
{
    static const QList<int> weights{46, 14, 12, 8, 14, 6};
    qint64 at = d.below(100);
    for (int i = 0; i < weights.size(); ++i) {
        if (at < weights[i]) return scripts().at(i);
        at -= weights[i];
    }
    return scripts().first();
}

struct Contact {
    QString address;
    QString name;       // empty: none
    qint64 photo = -1;  // the picture it shows, or none
};

// Contact n, the same wherever it appears.
inline Contact contact(qint64 n)
{
    Draw d(1, n);
    Contact c;
    c.address = QStringLiteral("+1555%1").arg(n, 7, 10, QLatin1Char('0'));
    if (d.chance(0.12)) return c;  // a number that is no contact
    const Script& s = scriptOf(d);
    const bool eastAsian = &s == &scripts().at(4);
    c.name = eastAsian ? d.pick(s.last) + d.pick(s.first) : d.pick(s.first) + QLatin1Char(' ') + d.pick(s.last);
    if (d.chance(0.08)) c.name += QLatin1Char(' ') + d.pick(emoji());
    if (d.chance(0.25)) c.photo = d.below(kPictures);
    return c;
}

inline QString photoUri(qint64 contactNumber)
{
    return QStringLiteral("content://com.android.contacts/contacts/%1/photo").arg(contactNumber);
}

inline QString sentence(Draw& d, const Script& s, int words)
{
    QString out;
    for (int i = 0; i < words; ++i) {
        if (i) out += QLatin1Char(' ');
        out += d.chance(0.06) ? d.pick(emoji()) : d.pick(s.words);
    }
    if (d.chance(0.3)) out += QLatin1Char(' ') + d.pick(emoji());
    return out;
}

// A text such as people send: from one word to several kilobytes.
inline QString text(Draw& d, const Script& script)
{
    const Script& s = d.chance(0.1) ? scriptOf(d) : script;
    const qint64 kind = d.below(100);
    if (kind < 18) return d.chance(0.4) ? d.pick(emoji()) : d.pick(s.words);
    if (kind < 58) return sentence(d, s, int(d.between(3, 14)));
    if (kind < 76) {
        QString out;
        for (qint64 i = d.between(2, 5); i > 0; --i)
            out += sentence(d, s, int(d.between(4, 16))) + QStringLiteral(". ");
        return out.trimmed();
    }
    if (kind < 86)
        return sentence(d, s, int(d.between(2, 8)))
               + QStringLiteral(" https://www.example.com/articles/2026/12/%1?ref=share&utm_source=chat")
                     .arg(d.next() % 1'000'000);
    if (kind < 93) {
        const QString code = QStringLiteral("%1").arg(d.below(1'000'000), 6, 10, QLatin1Char('0'));
        static const QStringList forms{"Your verification code is %1. Do not share it with anyone.",
                                       "G-%1 is your Example verification code.", "%1 — код подтверждения",
                                       "رمز التحقق: %1", "Use %1 to sign in. Expires in 10 minutes."};
        return d.pick(forms).arg(code);
    }
    // A long one: a paragraph, or several kilobytes.
    const qint64 chars = kind < 98 ? d.between(400, 1200) : d.between(2000, 8000);
    QString out;
    while (out.size() < chars) out += sentence(d, s, int(d.between(6, 20))) + QStringLiteral(". ");
    return out;
}

struct Listed {
    QVariantMap map;
    bool pinned = false;
    bool archived = false;
};

// The conversation `id` (1 is the oldest, `count` the newest), at `offset` in the newest-first order.
inline Listed conversation(qint64 count, qint64 id)
{
    const qint64 offset = count - id;
    Draw d(2, id);
    const Script& s = scriptOf(d);
    const bool group = d.chance(0.12);
    const qint64 size = group ? (d.chance(0.2) ? d.between(10, 40) : d.between(3, 9)) : 1;
    QVariantList people;
    const bool codes = !group && d.chance(0.05);
    for (qint64 p = 0; p < size; ++p) {
        // A one-to-one conversation is its own contact's; a group's people are contacts of other conversations.
        const qint64 n = p == 0 && !group ? id : d.between(1, std::max<qint64>(count, 2));
        const Contact c = contact(n);
        QVariantMap person{{"address", codes ? QStringLiteral("%1").arg(30'000 + id % 70'000) : c.address}};
        if (!codes && !c.name.isEmpty()) person.insert("name", c.name);
        if (!codes && c.photo >= 0) person.insert("photo", photoUri(n));
        people.append(person);
    }
    Listed out;
    // About 0.6 % pinned, anywhere in the list.
    out.pinned = Draw(3, id).below(1000) < 6;
    out.archived = !out.pinned && d.chance(0.06);
    Draw t(4, id);
    QVariantMap m{
        {"id", id},
        {"date", kNewest - offset * 60'000 - d.below(59'000)},
        {"people", people},
        {"snippet", codes ? QStringLiteral("Your verification code is %1.").arg(d.below(1'000'000)) : text(t, s)},
        {"unread", d.chance(offset < 300 ? 0.3 : 0.03)},
        {"pinned", out.pinned},
        {"archived", out.archived},
        {"muted", d.chance(group ? 0.3 : 0.05)},
        {"encrypted", !codes && d.chance(0.15)}};
    if (d.chance(0.005)) m.insert("error", true);
    if (d.chance(0.003)) m.insert("blocked", true);
    if (d.chance(0.02)) m.insert("draft", sentence(d, s, int(d.between(1, 10))));
    if (group && d.chance(0.6)) m.insert("name", d.pick(s.groups));
    out.map = m;
    return out;
}

// The part id of a thread's message picture; the picture it shows.
inline qint64 partId(qint64 thread, int message)
{
    return thread * 1000 + message;
}
inline qint64 pictureOfPart(qint64 part)
{
    return Draw(5, part).below(kPictures);
}

// The newest `limit` messages of a thread, newest first.
inline QVariantList messages(const QVariantMap& conversation, qint64 thread, qint64 limit)
{
    const QVariantList people = conversation.value("people").toList();
    Draw lang(2, thread);
    const Script& s = scriptOf(lang);
    QVariantList out;
    for (int i = 0; i < std::min<qint64>(limit, kThreadMessages); ++i) {
        Draw d(6, thread * kThreadMessages + i);
        const bool outgoing = d.chance(0.45);
        QVariantMap m{{"kind", "sms"},
                      {"id", thread * kThreadMessages + (kThreadMessages - i)},
                      {"date", conversation.value("date").toLongLong() - qint64(i) * 7 * 60'000 - d.below(400'000)},
                      {"body", text(d, s)},
                      {"outgoing", outgoing},
                      {"state", outgoing ? QStringLiteral("delivered") : QStringLiteral("received")}};
        if (!outgoing && !people.isEmpty()) m.insert("address", d.pick(people).toMap().value("address"));
        if (d.chance(0.1)) {
            m.insert("kind", "mms");
            QVariantList parts;
            for (qint64 p = d.between(1, 2); p > 0; --p) {
                const qint64 part = partId(thread, i * 4 + int(p));
                const bool jpeg = pictureOfPart(part) % 2 == 0;
                parts.append(QVariantMap{
                    {"id", part},
                    {"type", jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png")},
                    {"name",
                     QStringLiteral("IMG_%1.%2").arg(part).arg(jpeg ? QLatin1String("jpg") : QLatin1String("png"))}});
            }
            m.insert("parts", parts);
            if (d.chance(0.5)) m.insert("body", QString());
        }
        out.append(m);
    }
    return out;
}

// Picture n: noise over a gradient, JPEG for even n and PNG for odd, a few hundred kilobytes.
inline QByteArray picture(int n)
{
    Draw d(7, n);
    const bool jpeg = n % 2 == 0;
    const int w = jpeg ? int(d.between(640, 900)) : int(d.between(300, 420));
    const int h = jpeg ? int(d.between(640, 900)) : int(d.between(300, 420));
    QImage image(w, h, QImage::Format_RGB32);
    const QColor a = QColor::fromHsv(int(d.below(360)), 160, 230), b = QColor::fromHsv(int(d.below(360)), 200, 120);
    const int noise = jpeg ? 36 : 20;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double t = double(x + y) / double(w + h);
            const quint64 r = d.next();
            const auto mix = [&](int p, int q, int shift) {
                return std::clamp(int(p + (q - p) * t) + int((r >> shift) % quint64(2 * noise + 1)) - noise, 0, 255);
            };
            line[x] = qRgb(mix(a.red(), b.red(), 0), mix(a.green(), b.green(), 16), mix(a.blue(), b.blue(), 32));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 92 : -1);
    return bytes;
}

}  // namespace e2e_phone
