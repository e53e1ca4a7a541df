// Link previews' readers: any page or oEmbed answer gives a preview whose texts are
// clean, or for an answer the readers' own format error; never more than a page's
// searched start is read.

#include "fuzz_support.h"
#include "plugins/embeds.h"

#include <cstdlib>

namespace {

void embedFuzzCheckClean(const std::optional<QString>& text)
{
    if (text && (text->isEmpty() || text->trimmed() != *text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using velan::Embeds;
    velan::fuzz::needApplication();
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);
    // The first line is the answer's type, the rest its body.
    const qsizetype cut = bytes.indexOf('\n');
    const QByteArray type = cut < 0 ? QByteArray() : bytes.left(cut);
    const QByteArray body = cut < 0 ? bytes : bytes.mid(cut + 1);

    const QString page = Embeds::decode(body, type, true);
    const velan::Embed embed = Embeds::fromPage(QStringLiteral("https://site.test/a/b"), page, nullptr);
    embedFuzzCheckClean(embed.title);
    embedFuzzCheckClean(embed.description);
    embedFuzzCheckClean(Embeds::textOf(page));
    (void)embed.worthShowing();
    (void)embed.source();

    try {
        const velan::OEmbedAnswer answer = Embeds::readOEmbed(Embeds::decode(body, type, false));
        if (!answer.isObject && (answer.title || answer.html || answer.authorName || answer.thumbnailUrl)) std::abort();
        embedFuzzCheckClean(Embeds::textOf(answer.html));
    } catch (const velan::EmbedFormatError& e) {
        if (e.text().isEmpty()) std::abort();
    }
    return 0;
}
