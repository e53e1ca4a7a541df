/*
 * Defines string constants and tests them during compilation, so an edit that breaks a tested rule
 * stops the build. The size assertions pin each label's length, and the detail namespace tests the
 * labels' characters and that no two are equal.
 */
#pragma once
// The fixed texts of the link protocol. The phone holds the same values; every
// derivation, token and sealed frame depends on them, so they never change.

#include <string_view>

namespace velan::link_labels {

// The trailing space belongs to the text: ten characters and the space make the 11 asserted below.
inline constexpr std::string_view deriveLabelPrefix = "velan-link ";
inline constexpr std::string_view pairingSalt = "velan-pairing-salt";
inline constexpr std::string_view pairKeyInfo = "velan-link pairing key v01";
inline constexpr std::string_view toPhoneLabel = "d2p";
inline constexpr std::string_view toComputerLabel = "p2d";
inline constexpr std::string_view sessionAad = "velan-session";
inline constexpr std::string_view restAad = "velan-desk-at-rest";
inline constexpr std::string_view idLabel = "id";
inline constexpr std::string_view codeLabel = "code";
inline constexpr std::string_view relayTokenLabel = "relay-token";
inline constexpr std::string_view relayChannelLabel = "relay-channel";
inline constexpr std::string_view cacheLabel = "cache";

// The prefixes of the pairing offer.
inline constexpr std::string_view offerTextPrefix = "VELANPAIR1:";
inline constexpr std::string_view offerLinkPrefix = "velanmsg://pair/";

// The widths are part of the protocol.
static_assert(deriveLabelPrefix.size() == 11 && deriveLabelPrefix.back() == ' ');
static_assert(pairingSalt.size() == 18);
static_assert(pairKeyInfo.size() == 26);
static_assert(toPhoneLabel.size() == 3 && toComputerLabel.size() == 3);
static_assert(sessionAad.size() == 13);
static_assert(restAad.size() == 18);
static_assert(idLabel.size() == 2);
static_assert(codeLabel.size() == 4);
static_assert(relayTokenLabel.size() == 11);
static_assert(relayChannelLabel.size() == 13);
static_assert(cacheLabel.size() == 5);

namespace detail {
// Kept by hand: a new label is checked only once it is added here. The two offer prefixes are not
// in it.
inline constexpr std::string_view all[] = {deriveLabelPrefix, pairingSalt, pairKeyInfo, toPhoneLabel,
                                           toComputerLabel, sessionAad, restAad, idLabel,
                                           codeLabel, relayTokenLabel, relayChannelLabel, cacheLabel};
// Bytes above 0x7e fail whether char is signed or not: 0xC3 is either -61, below 0x20, or 195,
// above 0x7e.
constexpr bool plainAscii(std::string_view s)
{
    for (char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}
// Comparing each label only with those after it tests every pair once, 66 for the 12 labels.
constexpr bool pairwiseDifferent()
{
    for (auto a = std::begin(all); a != std::end(all); ++a) {
        if (!plainAscii(*a)) return false;
        for (auto b = a + 1; b != std::end(all); ++b)
            if (*a == *b) return false;
    }
    return true;
}
static_assert(pairwiseDifferent(), "link labels must be plain ASCII and all different");
}  // namespace detail

}  // namespace velan::link_labels
