#pragma once
// The host's sound and video services (GStreamer, Qt Multimedia) live in a library of their own,
// "libvelan_host_media.so" beside the program, opened when App first asks for one of them, so that
// the program's start loads none of them.

#include <QVariant>
#include <functional>
#include <memory>

namespace velan {
struct MethodCall;
class MethodResult;
}  // namespace velan

namespace velan::host {

class HostMedia {
public:
    virtual ~HostMedia() = default;
    // Answers one of the system channel's voice and video methods.
    virtual void answer(const MethodCall& call, std::shared_ptr<MethodResult> result) = 0;
    // Where playback progress goes, as the system channel's "voice" calls.
    virtual void setHeard(std::function<void(QVariantMap)> heard) = 0;
    // Closes every player window.
    virtual void closeAll() = 0;
};

// The services, opened on the first call; null when they cannot be had (logged).
HostMedia* hostMedia();
// The services if something has opened them already, else null; never opens them.
HostMedia* openedHostMedia();
// Gives `then` the services on the main thread (null when they cannot be had), at once when they are
// open. Otherwise the library, and GStreamer and Qt Multimedia with it, is mapped on a worker, so the
// window goes on meanwhile; whatever waits is given them in the order it asked.
void hostMediaAway(std::function<void(HostMedia*)> then);
// Whether the library is being opened for what waits on it.
bool hostMediaOpening();

}  // namespace velan::host

// The library's entry point, with C linkage so that it is found by name.
#define VELAN_HOST_MEDIA_SYMBOL "velan_host_media"
extern "C" {
using VelanHostMediaEntry = velan::host::HostMedia* (*)();
}
