// Bytes as the link's base64 text: read from the input taken as Latin-1 and as UTF-8 text, the
// link's reader gives what Qt's reader makes of the text's Latin-1 form, or refuses it as Qt does.

#include "desktop/link/link_json.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

void base64AsQtReads(const QString& text)
{
    const auto qt = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<QByteArray> read = velan::link_json::bytesOfBase64(text);
    if (read.has_value() != bool(qt)) std::abort();
    if (read && *read != *qt) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);
    base64AsQtReads(QString::fromLatin1(bytes));
    base64AsQtReads(QString::fromUtf8(bytes));
    return 0;
}
