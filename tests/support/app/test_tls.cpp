/*
 * Builds a throwaway root certificate and a server certificate signed by it with OpenSSL, then
 * carries both and the server's key over to Qt's types as PEM text. The order is fixed: the root
 * comes first because the server certificate takes its issuer name and signature from it, and each
 * certificate gets all its extensions before it is signed. A failed check throws
 * std::runtime_error, and the smart pointers free what was made so far.
 */
#include "test_tls.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velan::test {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void tlsNeed(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

PKey tlsNewKey()
{
    PKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    tlsNeed(bool(key), "key");
    return key;
}

void tlsAddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // No configuration database is attached, so the value must be complete in itself, such as
    // "critical,CA:TRUE".
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    tlsNeed(ext != nullptr, "extension");
    // Appends a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-issued CA certificate. The result is unsigned, so that the caller can
// add extensions before signing.
Cert tlsNewCert(const char* commonName, long serial, EVP_PKEY* key, X509* issuer)
{
    Cert cert(X509_new(), X509_free);
    tlsNeed(bool(cert), "certificate");
    // Version numbers count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour ago to one day ahead, 25 hours in all, so a slightly slow clock still
    // accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    if (!issuer) {
        tlsAddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        tlsAddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // "hash" is computed from the certificate's public key, so the key must be set before this.
    tlsAddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    return cert;
}

QByteArray tlsPem(X509* cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO; QByteArray copies it before the BIO is freed.
    return QByteArray(data, size);
}

QByteArray tlsPem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher is given, so the key is written unencrypted and Qt can read it without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

}  // namespace

TestTls TestTls::make(const QStringList& names)
{
    PKey rootKey = tlsNewKey();
    Cert root = tlsNewCert("Velan test root", 1, rootKey.get(), nullptr);
    tlsNeed(X509_sign(root.get(), rootKey.get(), EVP_sha256()) > 0, "root signature");

    PKey serverKey = tlsNewKey();
    Cert server = tlsNewCert("Velan test server", 2, serverKey.get(), root.get());
    QStringList alt;
    // Names "a.test" and "b.test" become "DNS:a.test,DNS:b.test".
    for (const QString& name : names) alt.append(QStringLiteral("DNS:") + name);
    tlsAddExtension(server.get(), root.get(), NID_subject_alt_name, alt.join(u',').toLatin1().constData());
    tlsAddExtension(server.get(), root.get(), NID_basic_constraints, "critical,CA:FALSE");
    tlsAddExtension(server.get(), root.get(), NID_key_usage, "critical,digitalSignature");
    tlsAddExtension(server.get(), root.get(), NID_ext_key_usage, "serverAuth");
    tlsNeed(X509_sign(server.get(), rootKey.get(), EVP_sha256()) > 0, "server signature");

    TestTls tls;
    tls.root = QSslCertificate(tlsPem(root.get()), QSsl::Pem);
    tls.server = QSslCertificate(tlsPem(server.get()), QSsl::Pem);
    tls.key = QSslKey(tlsPem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    // Qt reports unreadable PEM as a null object, not an exception, so it is checked here.
    tlsNeed(!tls.root.isNull() && !tls.server.isNull() && !tls.key.isNull(), "conversion");
    return tls;
}

QSslConfiguration TestTls::serverConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The server's own certificate must come first, as the private key belongs to it.
    config.setLocalCertificateChain({server, root});
    config.setPrivateKey(key);
    // The server asks the client for no certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

}  // namespace velan::test
