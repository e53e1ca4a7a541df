// The Avahi client the DNS-SD browser runs on, opened when App first browses instead of at the
// program's start, so it is not loaded before the first window. Hidden, and outside the unity batches:
// these stubs serve this library's own calls only.
#include "host_log.h"
#include "velan/lazy_library.h"

#include <atomic>

#pragma GCC visibility push(hidden)
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

namespace velan::host::avahi_library_parts {

LazyLibrary libavahiClient("libavahi-client.so.3");

void* symbol(const char* name, std::atomic<void*>& cached)
{
    return libavahiClient.symbol(name, cached, lcDnsSd(), "the DNS-SD library cannot be opened:");
}

}  // namespace velan::host::avahi_library_parts

#define VELAN_AVAHI(name, failed, ...) \
    VELAN_LAZY_FORWARD(velan::host::avahi_library_parts::symbol, name, failed, __VA_ARGS__)

extern "C" {

AvahiClient* avahi_client_new(const AvahiPoll* poll, AvahiClientFlags flags, AvahiClientCallback callback,
                              void* userdata, int* error)
{
    static std::atomic<void*> cached;
    auto* real = reinterpret_cast<decltype(&avahi_client_new)>(
        velan::host::avahi_library_parts::symbol("avahi_client_new", cached));
    if (!real) {
        if (error) *error = AVAHI_ERR_NOT_SUPPORTED;
        return nullptr;
    }
    return real(poll, flags, callback, userdata, error);
}

void avahi_client_free(AvahiClient* client) { VELAN_AVAHI(avahi_client_free, , client) }
int avahi_client_errno(AvahiClient* client) { VELAN_AVAHI(avahi_client_errno, AVAHI_ERR_NOT_SUPPORTED, client) }

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol,
                                               const char* type, const char* domain, AvahiLookupFlags flags,
                                               AvahiServiceBrowserCallback callback, void* userdata)
{
    VELAN_AVAHI(avahi_service_browser_new, nullptr, client, interface, protocol, type, domain, flags, callback,
                userdata)
}

int avahi_service_browser_free(AvahiServiceBrowser* browser)
{
    VELAN_AVAHI(avahi_service_browser_free, AVAHI_ERR_NOT_SUPPORTED, browser)
}

AvahiServiceResolver* avahi_service_resolver_new(AvahiClient* client, AvahiIfIndex interface,
                                                 AvahiProtocol protocol, const char* name, const char* type,
                                                 const char* domain, AvahiProtocol aprotocol, AvahiLookupFlags flags,
                                                 AvahiServiceResolverCallback callback, void* userdata)
{
    VELAN_AVAHI(avahi_service_resolver_new, nullptr, client, interface, protocol, name, type, domain, aprotocol,
                flags, callback, userdata)
}

int avahi_service_resolver_free(AvahiServiceResolver* resolver)
{
    VELAN_AVAHI(avahi_service_resolver_free, AVAHI_ERR_NOT_SUPPORTED, resolver)
}

// Its messages come from the client library's own common part, which the client library brings.
const char* avahi_strerror(int error)
{
    VELAN_AVAHI(avahi_strerror, "the DNS-SD library could not be opened", error)
}

}  // extern "C"

#pragma GCC visibility pop
