// The datetime texts Qdrant reads in a range, each with the instant it names there, and texts it
// refuses. The instants were read back from a Qdrant 1.19 server over REST.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "plan/datetime.h"

namespace zorv::plan {
namespace {
namespace datetime_test {

constexpr std::int64_t kNewYear = 1704067200;  // 2024-01-01T00:00:00Z

// An empty `instant` marks a text the parser must refuse.
struct DatetimeCase {
    std::string text;
    std::optional<DatetimeInstant> instant;
};

// The text is quoted so cases differing only by leading or trailing spaces stay apart in the
// output.
void PrintTo(const DatetimeCase& c, std::ostream* os) { *os << '\'' << c.text << '\''; }

class RangeDatetimes : public testing::TestWithParam<DatetimeCase> {};

// `parse_range_datetime` returns nullopt on refusal, so both suites share this one check.
TEST_P(RangeDatetimes, ReadAsQdrantReadsThem) { EXPECT_EQ(parse_range_datetime(GetParam().text), GetParam().instant); }

// `nanos` defaults to 0 for texts without a fraction.
DatetimeCase at(std::string text, std::int64_t seconds, std::int32_t nanos = 0) {
    return {std::move(text), DatetimeInstant{seconds, nanos}};
}

DatetimeCase refused(std::string text) { return {std::move(text), std::nullopt}; }

// `"24-01-01"` is not widened to 2024: its instant is far before the epoch. `+23:59` subtracts
// 23·3600 + 59·60 = 86340 seconds. The leap second keeps the seconds at one before midnight and
// carries the extra second in nanos, 1'250'000'000, above one billion. Only nine fraction digits
// survive. A time just before the epoch has seconds -1 with positive nanos.
INSTANTIATE_TEST_SUITE_P(
    Accepted, RangeDatetimes,
    testing::Values(at("2024-01-01T00:00:00Z", kNewYear), at("2024-01-01", kNewYear), at("2024-1-1", kNewYear),
                    at("2024-01-01 00:00", kNewYear), at("2024-01-01T00:00", kNewYear),
                    at("2024-01-01t00:00:00z", kNewYear), at(" 2024 -01- 01T 0: 0:0 UTC ", kNewYear),
                    at("2024-01-0100:00:00", kNewYear), at("2024-01-01\u00a000:00", kNewYear),
                    at("2024-01-01T00:00:00.5", kNewYear, 500'000'000),
                    at("2024-01-01T00:00:00.1234567891Z", kNewYear, 123'456'789),
                    at("2024-01-01T01:00:00+01:00", kNewYear), at("2024-01-01T01:00:00+0100", kNewYear),
                    at("2024-01-01 01:00:00 +01 ", kNewYear), at("2024-01-01T01:30:00+01::30", kNewYear),
                    at("2023-12-31T23:00:00\u221201:00", kNewYear), at("2024-01-01T00:00:00+23:59", kNewYear - 86340),
                    // A leap second stays on second 59.
                    at("2023-12-31T23:59:60.25Z", kNewYear - 1, 1'250'000'000), at("24-01-01", -61409836800),
                    at("+2024-01-01", kNewYear), at("-0001-12-31", -62167305600), at("0-01-01", -62167219200),
                    at("+262142-12-31T23:59:59Z", 8210266876799),
                    at("1969-12-31T23:59:59.999999999Z", -1, 999'999'999)));

// Several refusals differ from accepted texts by one detail. A trailing space is taken after a
// zone (`" UTC "`, `"+01 "`) but refused after a bare date or time. Lowercase t passes only when a
// zone follows, and minutes-only times take no zone. Years stop at ±262142.
INSTANTIATE_TEST_SUITE_P(Refused, RangeDatetimes,
                         testing::Values(refused(""), refused("2024-01-01T00:00Z"), refused("2024-01-01 "),
                                         refused("2024-01-01T00:00:00 "), refused("2024-01-01t00:00:00"),
                                         refused("2024-01-01T00"), refused("2024-01-01T00:00:00."),
                                         refused("2024-01-01T00:00:00+1"), refused("2024-01-01T00:00:00+01:3"),
                                         refused("2024-01-01T00:00:00+0160"), refused("2024-01-01T00:00:00+24:00"),
                                         refused("2024-01-01T00:00:00UT"), refused("2024-01-01T00:00:00Zx"),
                                         refused("2024-01-01T00 :00:00"), refused("02024-01-01"), refused("2023-02-29"),
                                         refused("2024-13-01"), refused("2024-01-01T24:00:00Z"),
                                         refused("2024-01-01T00:00:61Z"), refused("+262143-01-01"),
                                         refused("-262143-01-01T00:00:00+01:00"), refused("2024/01/01"),
                                         refused("1704067200"), refused("yesterday")));

}  // namespace datetime_test
}  // namespace
}  // namespace zorv::plan
