// For scripts/bench: the tests' phone holding COUNT generated conversations (groups of up to
// 40 people, right-to-left text, colour emoji), paired with a data folder for the program.
//
//   velan_e2e_phone COUNT FOLDER
//
// It stores the pairing in FOLDER (no relay) unless FOLDER holds one already, listens on loopback and prints "port
// <n>", then "page <ns> <offset> <limit>" each time it has answered a page of the list (the monotonic clock, as the
// program's probe and the script read it). The pages are written before it listens, so that answering costs only the
// sealing. It ends when its input closes.

#include "desktop/desk_store.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_json.h"
#include "desktop/link/paired_phone.h"
#include "desktop/store/desk_files.h"
#include "run_task.h"
#include "test_phone.h"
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
#include <unistd.h>

namespace e2e_phone {

using namespace velan;

constexpr qint64 kFirstPage = 40;
constexpr qint64 kPage = 250;
constexpr qint64 kNewest = 1'700'000'000'000;

const QStringList kNames{QStringLiteral("Ada Lovelace"),   QStringLiteral("ليلى حداد"),  QStringLiteral("נועה לוי"),
                         QStringLiteral("Grace 🌻 Hopper"), QStringLiteral("Zoë O’Neil"), QStringLiteral("سارا 🐪")};
const QStringList kTexts{
    QStringLiteral("مرحبا! نلتقي في المحطة الساعة السادسة، لا تنسَ التذاكر "
                   "🚉🎟️"),
    QStringLiteral("שלום, ניפגש בתחנה בשש? תביא את המפה 🗺️👍🏽"),
    QStringLiteral("See you at the station around six, bring the tickets 👋🏽😀"),
    QStringLiteral("Family 👨‍👩‍👧‍👦 dinner moved to Friday, مع الجميع 🎉"),
};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The conversation at `offset`, newest first; one in seven is a group of up to 40 people.
QVariantMap conversation(qint64 count, qint64 offset)
{
    const qint64 id = count - offset;
    const qint64 size = id % 7 == 0 ? 2 + id % 39 : 1;
    QVariantList people;
    for (qint64 p = 0; p < size; ++p)
        people.append(QVariantMap{{"address", QStringLiteral("+1555%1").arg(id * 41 + p, 7, 10, QLatin1Char('0'))},
                                  {"name", kNames.at((id + p) % kNames.size())}});
    return {{"id", id},
            {"date", kNewest - offset * 60'000},
            {"people", people},
            {"snippet", kTexts.at(id % kTexts.size())},
            {"unread", id % 5 == 0},
            {"pinned", id % 1000 == 0}};
}

QByteArray page(qint64 count, qint64 offset, qint64 limit)
{
    QVariantList items;
    for (qint64 at = offset; at < std::min(count, offset + limit); ++at) items.append(conversation(count, at));
    const QVariant next = offset + limit < count ? QVariant(offset + limit) : QVariant();
    return link_json::text(QVariantMap{{"items", items}, {"next", next}});
}

QByteArray messages(qint64 thread, qint64 limit)
{
    QVariantList out;
    for (qint64 i = 0; i < std::min<qint64>(limit, 60); ++i)
        out.append(QVariantMap{{"kind", "sms"},
                               {"id", thread * 100 + 60 - i},
                               {"date", kNewest - i * 90'000},
                               {"body", kTexts.at((thread + i) % kTexts.size())}});
    return link_json::text(out);
}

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

    // The pages the list asks for (40, then 250 at a time) and the computer's own read of the
    // whole list (250 at a time), written now; any other is written when asked.
    QHash<QPair<qint64, qint64>, QByteArray> pages;
    pages.insert({0, kFirstPage}, page(count, 0, kFirstPage));
    for (qint64 offset = kFirstPage; offset < count; offset += kPage)
        pages.insert({offset, kPage}, page(count, offset, kPage));
    for (qint64 offset = 0; offset < count; offset += kPage) pages.insert({offset, kPage}, page(count, offset, kPage));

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

    phone.answerWith([&](const test::PhoneRequest& r) {
        if (r.name == QLatin1String("ping")) return test::PhoneAnswer::prepared("true");
        if (r.name == QLatin1String("conversationsPage")) {
            const qint64 offset = r.args.value("offset").toLongLong();
            const qint64 limit = std::clamp<qint64>(r.args.value("limit").toLongLong(), 0, 1000);
            auto found = pages.find({offset, limit});
            if (found == pages.end()) found = pages.insert({offset, limit}, page(count, offset, limit));
            test::PhoneAnswer answer = test::PhoneAnswer::prepared(found.value());
            std::printf("page %lld %lld %lld\n", static_cast<long long>(nowNs()), static_cast<long long>(offset),
                        static_cast<long long>(limit));
            std::fflush(stdout);
            return answer;
        }
        if (r.name == QLatin1String("messages"))
            return test::PhoneAnswer::prepared(
                messages(r.args.value("thread").toLongLong(), r.args.value("limit").toLongLong()));
        if (r.name == QLatin1String("conversation"))
            return test::PhoneAnswer::prepared(
                link_json::text(conversation(count, count - r.args.value("thread").toLongLong())));
        // Everything else the program asks at start (the archive's count, capabilities, contacts)
        // has nothing to give, as the end-to-end tests' phone answers it.
        return test::PhoneAnswer::prepared("null");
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
