// The hello world again, also loading what the program cannot start without: Qt Network and
// WebSockets, Qt D-Bus, the keychain library, simdjson, and OpenSSL with its random generator
// ready (a first start makes a pairing key). No goal: it shows how much of the first window's
// and the memory's budget the libraries alone take.
#include "start_probe.h"

#include <QDBusConnection>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QWebSocket>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>
#include <simdjson.h>

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    unsigned char seed[32];
    if (RAND_bytes(seed, sizeof seed) != 1) return 1;
    QLabel label(QStringLiteral("Hello, world"));
    label.resize(1100, 720);
    label.show();
    velan::bench::StartProbe probe(app, [&label] { return QList<QWidget*>{&label}; });
    // Never true: it only keeps each library needed at link time.
    if (argc < 0) {
        QNetworkAccessManager network;
        QWebSocket socket;
        QKeychain::ReadPasswordJob job(QStringLiteral("none"));
        simdjson::dom::parser parser;
        (void)parser.parse(simdjson::padded_string(std::string_view("{}")));
        QDBusConnection::sessionBus();
    }
    return app.exec();
}
