// The datetime texts Qdrant reads in a range filter, and the instant each one names. Qdrant takes
// an RFC 3339 text and several looser forms (no zone, no seconds, a date alone, single digits,
// white space, "UTC"); REST sends the text and Qdrant reads it, gRPC needs the instant itself, so
// this reader must accept exactly what Qdrant accepts and land on the same instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv::plan {

// Seconds since 1970-01-01T00:00:00Z and nanoseconds. A leap second (":60") keeps the second
// before it with 1e9 or more nanoseconds, as Qdrant itself orders it; its gRPC API takes that form.
struct DatetimeInstant {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    friend bool operator==(const DatetimeInstant&, const DatetimeInstant&) = default;
};

// Nothing when Qdrant would refuse the text as a datetime.
std::optional<DatetimeInstant> parse_range_datetime(std::string_view text);

}  // namespace zorv::plan
