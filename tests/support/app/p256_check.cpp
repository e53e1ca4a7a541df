/*
 * Builds an OpenSSL public key from raw point bytes, re-encodes the raw signature as DER and lets
 * OpenSSL verify the message with it. A key that cannot be built gives false, like a wrong
 * signature.
 */
#include "p256_check.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace velan::test {

bool p256Verifies(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // The exact length is what allows the two fixed 32-byte reads below.
    if (signature.size() != 64) return false;
    char group[] = "prime256v1";
    // A copy, since the parameter constructor takes a pointer to non-const data.
    QByteArray pub = publicKey;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pub.data(), size_t(pub.size())),
        OSSL_PARAM_construct_end(),
    };
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> make(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!make || EVP_PKEY_fromdata_init(make.get()) != 1
        || EVP_PKEY_fromdata(make.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);

    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.constData());
    // Bytes 0 to 31 are r and 32 to 63 are s, both big-endian. The signature object takes
    // ownership of the two numbers, so they are not freed here.
    ECDSA_SIG_set0(sig.get(), BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // The verify call expects DER; a null pointer makes the encoder allocate the buffer, which
    // derHold frees.
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derHold(der, [](unsigned char* p) { OPENSSL_free(p); });

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // Only 1 means accepted; 0 is a mismatch and other values are errors, and both give false.
    return EVP_DigestVerify(md.get(), der, size_t(derLength), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size()))
           == 1;
}

}  // namespace velan::test
