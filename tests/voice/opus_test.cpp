// The Opus parameters written into every SDP this member sends.

#include "voice/rtc_media.h"

#include <gtest/gtest.h>

using namespace velan;

namespace opus_test {

TEST(HighestOpus, AnSdpWithoutOpusIsLeftAlone)
{
    // The fmtp line belongs to PCMU here, so having parameters is not enough for a line to be
    // rewritten.
    const QString sdp = QStringLiteral("v=0\r\nm=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=fmtp:0 x=1\r\n");
    EXPECT_EQ(highestOpus(sdp, 64, false), sdp);
}

TEST(HighestOpus, ParametersKeepTheirPlaceAndTheRestFollowInOrder)
{
    // stereo=1 becomes stereo=0 in its old place, the bare "flag" without a value is dropped, and
    // the missing keys are appended. The rate is given in kilobits: 64 becomes
    // maxaveragebitrate=64000.
    const QString sdp = QStringLiteral("v=0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1;stereo=1;flag\r\n");
    EXPECT_EQ(highestOpus(sdp, 64, false),
              QStringLiteral("v=0\r\na=rtpmap:111 opus/48000/2\r\n"
                             "a=fmtp:111 minptime=10;useinbandfec=1;stereo=0;sprop-stereo=0;maxaveragebitrate=64000;"
                             "maxplaybackrate=48000;cbr=1;usedtx=0\r\n"));
}

TEST(HighestOpus, ParametersOfOtherCodecsAndUnknownKeysStay)
{
    // The payload number, 109, comes from the rtpmap line, whose codec name matches in capitals
    // too. Spaces around keys and values are trimmed, x-google keeps its value, and usedtx=1 turns
    // to 0 where it stands. Payload 96 is untouched, and the text still ends without a line break.
    const QString sdp = QStringLiteral("a=rtpmap:109 OPUS/48000/2\r\na=fmtp:109 x-google = 7 ; usedtx=1\r\na=fmtp:96 apt=100");
    EXPECT_EQ(highestOpus(sdp, 510, true),
              QStringLiteral("a=rtpmap:109 OPUS/48000/2\r\n"
                             "a=fmtp:109 x-google=7;usedtx=0;minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1;"
                             "maxaveragebitrate=510000;maxplaybackrate=48000;cbr=1\r\na=fmtp:96 apt=100"));
}

TEST(HighestOpus, AnOpusLineWithoutParametersGetsThemRightAfterIt)
{
    // The PCMU line comes last in the input, so the expected text tells an insertion after the
    // Opus line from one at the end.
    const QString sdp = QStringLiteral("m=audio 9 RTP/SAVPF 111 0\r\na=rtpmap:111 opus/48000/2\r\na=rtpmap:0 PCMU/8000\r\n");
    const QString once = highestOpus(sdp, 128, true);
    EXPECT_EQ(once, QStringLiteral("m=audio 9 RTP/SAVPF 111 0\r\na=rtpmap:111 opus/48000/2\r\n"
                                   "a=fmtp:111 minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1;maxaveragebitrate=128000;"
                                   "maxplaybackrate=48000;cbr=1;usedtx=0\r\na=rtpmap:0 PCMU/8000\r\n"));
    // A second run with the same values changes nothing.
    EXPECT_EQ(highestOpus(once, 128, true), once);
}

}  // namespace opus_test
