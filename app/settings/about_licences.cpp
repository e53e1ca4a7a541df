/*
 * Holds the credits as a constant table and turns it into one settings card. aboutLicences walks
 * the table from top to bottom and makes a row of each entry, so the order of the entries is the
 * order on the page. Crediting another library takes only a new entry here; the function needs no
 * change.
 */
#include "settings/about_licences.h"

#include "shell/art/icons.h"

namespace velan {

namespace {

// One row of the card. The texts are plain UTF-8 literals, so the table itself holds no QString,
// and they become strings only when a card is built.
struct LicenceCredit {
    // Null for the entries that name a single library, which pass no icon to their row; the
    // grouped credits at the top have one.
    const LucideIcon* icon;
    const char* title;
    const char* credits;
};

// Only what the program ships or draws with; the tests' and benchmarks' libraries are not among them.
// The Twemoji and OpenMoji sets draw with fonts made from their art and Noto Color Emoji's frame, so the
// emoji credit names all three.
const LicenceCredit kLicenceCredits[] = {
    {&icons::smile, "Emoji sets",
     "Noto Color Emoji and Noto Emoji are by Google, under the SIL Open Font License 1.1. Twemoji's art is under "
     "Creative Commons Attribution 4.0, from the twemoji-colr-font package (SIL Open Font License 1.1). OpenMoji's "
     "art is by the OpenMoji project, under Creative Commons Attribution-ShareAlike 4.0, and so is the OpenMoji "
     "set's font made from it. Both sets' fonts are drawn from their art into Noto Color Emoji's frame."},
    {&icons::info, "Icons", "Lucide (ISC licence). Company marks: Simple Icons (CC0)."},
    {&icons::type, "Fonts", "Inter and JetBrains Mono, under the SIL Open Font License 1.1."},
    // What the host's "rnnoise" voice effect runs: RNNoise's WebAssembly build, translated to C.
    {&icons::audioLines, "Noise suppression",
     "RNNoise (BSD 3-Clause licence), built for WebAssembly with Emscripten’s C library (MIT licence) by the "
     "rnnoise-wasm package (Apache 2.0 licence), and run through the wasm2c runtime of the WebAssembly Binary "
     "Toolkit (Apache 2.0 licence)."},
    {nullptr, "Qt 6", "Windows, text, pictures, networking and media. GNU Lesser General Public License 3.0."},
    {nullptr, "QCoro", "Coroutines for Qt. MIT licence."},
    {nullptr, "OpenSSL 3", "Sealing, keys, signatures and random numbers. Apache License 2.0."},
    {nullptr, "Qt Keychain", "Keeps the pairing's secrets in the system keyring. BSD 3-Clause licence."},
    {nullptr, "libsecret", "Reaches the system keyring for Qt Keychain. GNU Lesser General Public License 2.1 or later."},
    {nullptr, "Avahi", "Finds the phone on the local network. GNU Lesser General Public License 2.1 or later."},
    {nullptr, "libqrencode", "Draws the pairing code. GNU Lesser General Public License 2.1 or later."},
    {nullptr, "libarchive", "Unpacks updates. BSD 2-Clause licence."},
    {nullptr, "GStreamer", "Records and plays voice and video messages. GNU Lesser General Public License 2.1 or later."},
    {nullptr, "GLib", "Streams sounds to GStreamer. GNU Lesser General Public License 2.1 or later."},
    {nullptr, "WebRTC", "Voice and video calls. BSD 3-Clause licence."},
    {nullptr, "PulseAudio", "The calls' sound. GNU Lesser General Public License 2.1 or later."},
    {nullptr, "libwebp", "Reads the screen effects' pictures. BSD 3-Clause licence."},
    {nullptr, "JSON for Modern C++", "Reads and writes JSON. MIT licence."},
    {nullptr, "simdjson", "Reads long JSON documents quickly. Apache License 2.0."},
};

}  // namespace

// Builds the rows afresh and shares nothing between calls, so each page that ends with the card
// gets its own.
PaneItem aboutLicences()
{
    QList<PaneItem> rows;
    // Decoding as UTF-8 matters: the noise suppression credit contains a curly apostrophe, which a
    // Latin-1 reading would turn into several wrong characters.
    for (const LicenceCredit& credit : kLicenceCredits)
        rows << PaneItem::row(credit.icon, QString::fromUtf8(credit.title), QString::fromUtf8(credit.credits));
    return PaneItem::card(QStringLiteral("Licences"), rows);
}

}  // namespace velan
