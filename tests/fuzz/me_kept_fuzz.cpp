// The identity kept between runs, read back at start: the linked accounts
// ("me_links"), the watched handles ("me_watch") and the watched people who
// joined ("me_joined"). The whole input is given to each as its stored text.
// What reads is whole: every watched handle names its network.

#include "core/me/me.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const QString text = QString::fromUtf8(velan::fuzz::bytesOf(data, size));
    const velan::MeKept kept = velan::readMeKept(text, text, text);
    for (const velan::Watched& w : kept.watched) {
        if (w.p.isEmpty() || w.p.contains(QLatin1Char(':'))) std::abort();
    }
    for (const velan::Joined& j : kept.joined) (void)j.at.isValid();
    return 0;
}
