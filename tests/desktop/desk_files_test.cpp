// The pairing file's numbers as a damaged disk or another program may leave them: a date or a port
// out of range makes the record unreadable rather than wrapping into another value.

#include "desktop/store/desk_files.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// Feeds desk_files::readPairing a small JSON record whose since and port are pasted in as raw
// number text, then checks either that no record comes back or which values it holds. The numbers
// stay text because some of them, such as 9223372036854775808, fit no qint64. Each row of the
// table runs as a test of its own, named after its first field.
struct PairingNumberCase {
    const char* name;
    const char* since;
    const char* port;
    bool reads;
    // Compared only when reads is true, so the refused rows simply leave both expectations at 0.
    qint64 readSince;
    int readPort;
};

class PairingNumbers : public ::testing::TestWithParam<PairingNumberCase> {};

TEST_P(PairingNumbers, ReadOrRefuseTheRecord)
{
    const PairingNumberCase& c = GetParam();
    const QByteArray text = QByteArray(R"({"id": "0123456789abcdef", "name": "Ada's phone", "since": )") + c.since
                            + R"(, "host": "192.168.1.20", "port": )" + c.port + "}";
    const auto record = desk_files::readPairing(text);
    ASSERT_EQ(record.has_value(), c.reads) << text.constData();
    if (!record) return;
    EXPECT_EQ(record->phone.since.toMSecsSinceEpoch(), c.readSince);
    ASSERT_TRUE(record->phone.port.has_value());
    EXPECT_EQ(*record->phone.port, c.readPort);
}

// Dates are taken up to 8640000000000000 ms on either side of zero, and one more is refused. A
// port too large for a qint64 refuses the record, while 4294967296 fits a qint64 but not an int
// and reads as 2147483647, where wrapping would have given 0.
INSTANTIATE_TEST_SUITE_P(
    DeskFiles, PairingNumbers,
    ::testing::Values(PairingNumberCase{"Ordinary", "1700000000000", "5050", true, 1700000000000, 5050},
                      PairingNumberCase{"LatestDate", "8640000000000000", "5050", true, 8640000000000000, 5050},
                      PairingNumberCase{"EarliestDate", "-8640000000000000", "5050", true, -8640000000000000, 5050},
                      PairingNumberCase{"PastTheDates", "8640000000000001", "5050", false, 0, 0},
                      PairingNumberCase{"LeastInteger", "-9223372036854775808", "5050", false, 0, 0},
                      PairingNumberCase{"OnePastTheIntegers", "9223372036854775808", "5050", false, 0, 0},
                      PairingNumberCase{"LargestUnsigned", "18446744073709551615", "5050", false, 0, 0},
                      PairingNumberCase{"PortPastTheIntegers", "0", "9223372036854775808", false, 0, 0},
                      PairingNumberCase{"PortPastAnInt", "0", "4294967296", true, 0, 2147483647}),
    [](const ::testing::TestParamInfo<PairingNumberCase>& info) { return std::string(info.param.name); });

}  // namespace
