// For scripts/bench: the tests' phone holding COUNT generated conversations shaped like a user's
// (user_list.h), paired with a data folder for the program.
//
//   velan_e2e_phone COUNT FOLDER
//
// It stores the pairing in FOLDER (no relay) unless FOLDER holds one already, listens on loopback and prints "port
// <n>", then "page <ns> <offset> <limit>" each time it has answered a page of the list (the monotonic clock, as the
// program's probe and the script read it). The first page asked with "pinned" holds every pinned conversation on
// top, as a phone puts them; a page asked with "archived" holds the archived ones. It answers the people, photos,
// message threads and their pictures, capabilities and archived count as a phone does. The pages and pictures are
// made before it listens, so that answering costs only the sealing. It ends when its input closes.

#include "desktop/desk_store.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_json.h"
#include "desktop/link/paired_phone.h"
#include "desktop/store/desk_files.h"
#include "run_task.h"
#include "test_phone.h"
#include "user_list.h"
#include "velan/private_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>
#include <unistd.h>

namespace e2e_phone {

using namespace velan;

constexpr qint64 kFirstPage = 40;
constexpr qint64 kPage = 250;
constexpr qint64 kPartChunk = 256 * 1024;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The whole list, newest first, made once.
class Phone {
public:
    explicit Phone(qint64 count) : m_count(count)
    {
        m_list.reserve(count);
        for (qint64 offset = 0; offset < count; ++offset) {
            Listed c = conversation(count, count - offset);
            if (c.pinned) m_pinned.append(offset);
            if (c.archived) m_archived.append(offset);
            if (c.map.value("blocked").toBool())
                for (const QVariant& p : c.map.value("people").toList()) m_blocked.append(p);
            m_list.append(std::move(c));
        }
        for (int n = 0; n < kPictures; ++n) m_pictures.append(picture(n));
    }

    qint64 archivedCount() const { return m_archived.size(); }
    const QVariantList& blocked() const { return m_blocked; }
    const QByteArray& pictureBytes(qint64 n) const { return m_pictures.at(n % kPictures); }
    const QVariantMap* find(qint64 id) const
    {
        const qint64 offset = m_count - id;
        return offset >= 0 && offset < m_count ? &m_list.at(offset).map : nullptr;
    }

    // A page as the phone answers it: with "pinned", every pinned conversation first; with
    // "archived", the archived ones alone.
    QByteArray page(qint64 offset, qint64 limit, bool pinned, bool archived) const
    {
        QVariantList items;
        QVariant next;
        if (archived) {
            for (qint64 at : m_archived) items.append(m_list.at(at).map);
        } else {
            if (pinned)
                for (qint64 at : m_pinned) items.append(m_list.at(at).map);
            for (qint64 at = offset; at < std::min(m_count, offset + limit); ++at)
                if (!pinned || !m_list.at(at).pinned) items.append(m_list.at(at).map);
            if (offset + limit < m_count) next = offset + limit;
        }
        return link_json::text(QVariantMap{{"items", items}, {"next", next}});
    }

private:
    qint64 m_count;
    QList<Listed> m_list;
    QList<qint64> m_pinned;
    QList<qint64> m_archived;
    QVariantList m_blocked;
    QList<QByteArray> m_pictures;
};

using PageKey = std::tuple<qint64, qint64, bool, bool>;

}  // namespace e2e_phone

int main(int argc, char** argv)
{
    using namespace velan;
    using namespace e2e_phone;
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: velan_e2e_phone COUNT FOLDER\n", stderr);
        return 2;
    }
    const qint64 count = QByteArray(argv[1]).toLongLong();
    const QString folder = QString::fromLocal8Bit(argv[2]);

    const Phone list(count);
    // The pages the list asks for (40 with the pinned on top, then 250 at a time) and the
    // computer's own read of the whole list (250 at a time), written now; any other is written
    // when asked.
    std::map<PageKey, QByteArray> pages;
    pages.emplace(PageKey{0, kFirstPage, true, false}, list.page(0, kFirstPage, true, false));
    for (qint64 offset = kFirstPage; offset < count; offset += kPage)
        pages.emplace(PageKey{offset, kPage, false, false}, list.page(offset, kPage, false, false));
    for (qint64 offset = 0; offset < count; offset += kPage)
        pages.emplace(PageKey{offset, kPage, offset == 0, false}, list.page(offset, kPage, offset == 0, false));
    QList<QByteArray> pictures;
    for (int n = 0; n < kPictures; ++n) pictures.append(link_json::text(list.pictureBytes(n)));

    // The pairing is kept as an earlier release kept it, its key in the file: the program reads
    // it from there and, with no keychain reachable, leaves it there for the next start.
    const QString pairing = QDir(folder).filePath(DeskStore::pairingFile);
    QFile file(pairing);
    QJsonObject record = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                                        : QJsonObject();
    file.close();
    QByteArray key = QByteArray::fromBase64(record.value("key").toString().toLatin1());
    if (key.size() != 32) {
        key = DeskCrypto::randomBytes(32);
        PairedPhone paired;
        paired.key = key;
        paired.id = DeskCrypto::id(key);
        paired.name = QStringLiteral("Bench phone");
        paired.mode = QStringLiteral("local");
        paired.since = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
        record = QJsonDocument::fromJson(desk_files::pairingText(paired)).object();
        record.insert("key", QString::fromLatin1(key.toBase64()));
        test::runTask(DeskStore(folder).savePrefs({{"relay", ""}}));
        if (files::writePrivateFile(pairing, QJsonDocument(record).toJson())) {
            std::fputs("the pairing could not be stored\n", stderr);
            return 1;
        }
    }
    test::TestPhone phone;
    phone.pairWith(key);
    phone.setMode(QStringLiteral("local"));

    // What a phone says it can do beyond the basic operations: each is answered below.
    const QByteArray capabilities = link_json::text(
        QVariantList{"e2eList", "blockedNumbers", "mmsStatus", "ownNumber"});
    phone.answerWith([&](const test::PhoneRequest& r) {
        using test::PhoneAnswer;
        const auto number = [&](const char* name) { return r.args.value(QLatin1String(name)).toLongLong(); };
        if (r.name == QLatin1String("ping")) return PhoneAnswer::prepared("true");
        if (r.name == QLatin1String("conversationsPage")) {
            const PageKey key{number("offset"), std::clamp<qint64>(number("limit"), 0, 1000),
                              r.args.value("pinned").toBool(), r.args.value("archived").toBool()};
            auto found = pages.find(key);
            if (found == pages.end())
                found = pages
                            .emplace(key,
                                     list.page(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key)))
                            .first;
            PhoneAnswer answer = PhoneAnswer::prepared(found->second);
            std::printf("page %lld %lld %lld\n", static_cast<long long>(nowNs()),
                        static_cast<long long>(std::get<0>(key)), static_cast<long long>(std::get<1>(key)));
            std::fflush(stdout);
            return answer;
        }
        const QVariantMap* asked = r.args.contains("thread") ? list.find(number("thread")) : nullptr;
        if (r.name == QLatin1String("messages"))
            return PhoneAnswer::prepared(
                link_json::text(asked ? messages(*asked, number("thread"), number("limit")) : QVariantList()));
        if (r.name == QLatin1String("conversation"))
            return PhoneAnswer::prepared(asked ? link_json::text(*asked) : QByteArray("null"));
        if (r.name == QLatin1String("people"))
            return PhoneAnswer::prepared(link_json::text(asked ? asked->value("people") : QVariantList()));
        if (r.name == QLatin1String("photo")) {
            const QString uri = r.args.value("uri").toString();
            const qint64 n = uri.section(QLatin1Char('/'), -2, -2).toLongLong();
            const qint64 shown = contact(n).photo;
            return PhoneAnswer::prepared(shown >= 0 ? pictures.at(shown) : QByteArray("null"));
        }
        if (r.name == QLatin1String("part")) {
            const QByteArray& bytes = list.pictureBytes(pictureOfPart(number("id")));
            const qint64 offset = std::clamp<qint64>(number("offset"), 0, bytes.size());
            return PhoneAnswer::prepared(
                link_json::text(QVariantMap{{"total", qint64(bytes.size())}, {"data", bytes.mid(offset, kPartChunk)}}));
        }
        if (r.name == QLatin1String("archivedCount"))
            return PhoneAnswer::prepared(QByteArray::number(list.archivedCount()));
        if (r.name == QLatin1String("caps")) return PhoneAnswer::prepared(capabilities);
        if (r.name == QLatin1String("blockedNumbers")) return PhoneAnswer::prepared(link_json::text(list.blocked()));
        if (r.name == QLatin1String("ownNumber")) return PhoneAnswer::prepared("\"+15550000000\"");
        if (r.name == QLatin1String("e2eList") || r.name == QLatin1String("mmsStatus"))
            return PhoneAnswer::prepared(r.name == QLatin1String("e2eList") ? "[]" : "{}");
        // Whatever else the program asks has nothing to give; said on the error output, which the script leaves out.
        std::fprintf(stderr, "asked %s\n", qPrintable(r.name));
        return PhoneAnswer::prepared("null");
    });
    std::printf("port %d\n", int(phone.listen()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    return app.exec();
}
