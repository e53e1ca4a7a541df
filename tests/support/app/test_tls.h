#pragma once
// Certificates of the tests' own: a root made for one test run and a server
// certificate it signs for the names given. Clients that trust the root (and only
// they) accept the tests' TLS servers under those names.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>

namespace velan::test {

struct TestTls {
    QSslCertificate root;   // trust this
    QSslCertificate server; // valid for the names, signed by the root
    QSslKey key;            // the server's private key

    // A fresh root and a server certificate for `names` (DNS names, valid for a day).
    static TestTls make(const QStringList& names);

    // What a server presents: the certificate, its key, no client certificates asked for.
    QSslConfiguration serverConfiguration() const;
};

}  // namespace velan::test
