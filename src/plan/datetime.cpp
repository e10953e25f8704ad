#include "plan/datetime.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace zorv::plan {

namespace {

using core::is_digit;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;
// Larger years are refused anyway; saturating keeps long digit runs from overflowing.
constexpr std::int64_t kYearCeiling = 1'000'000'000;
constexpr int kNanoDigits = 9;

// Days from 1970-01-01 in the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

constexpr std::int64_t kFirstSecond = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kEndSecond = (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay;

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
    static constexpr std::array<std::int64_t, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return days[static_cast<std::size_t>(month - 1)];
}

// The fields read so far; a field a form leaves out stays 0.
struct Fields {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanos = 0;
    std::int64_t offset = 0;  // seconds east of UTC
};

// The rest of the text. Numbers skip the white space before them; literal characters do not.
class Cursor {
public:
    explicit Cursor(std::string_view text) : rest_(text) {}

    std::string_view rest() const { return rest_; }
    bool at_end() const { return rest_.empty(); }
    void advance(std::size_t bytes) { rest_.remove_prefix(bytes); }

    void skip_space() {
        while (const std::size_t n = core::unicode_space_length(rest_)) rest_.remove_prefix(n);
    }

    bool literal(char c) {
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }

    // One to `max_digits` digits after optional white space.
    bool number(std::size_t max_digits, std::int64_t& out) {
        skip_space();
        std::size_t n = 0;
        std::int64_t value = 0;
        while (n < rest_.size() && n < max_digits && is_digit(rest_[n])) value = value * 10 + (rest_[n++] - '0');
        if (n == 0) return false;
        rest_.remove_prefix(n);
        out = value;
        return true;
    }

    // A signed year takes any number of digits, an unsigned one one to four.
    bool year(std::int64_t& out) {
        skip_space();
        if (rest_.empty() || (rest_.front() != '+' && rest_.front() != '-')) return number(4, out);
        const bool negative = rest_.front() == '-';
        std::size_t n = 1;
        std::int64_t value = 0;
        while (n < rest_.size() && is_digit(rest_[n])) value = std::min(value * 10 + (rest_[n++] - '0'), kYearCeiling);
        if (n == 1) return false;
        rest_.remove_prefix(n);
        out = negative ? -value : value;
        return true;
    }

    // "." and at least one digit, of which the first nine count; nothing when no "." follows.
    bool fraction(std::int64_t& nanos) {
        if (!literal('.')) return true;
        std::size_t n = 0;
        std::int64_t value = 0;
        while (n < rest_.size() && is_digit(rest_[n])) {
            if (n < kNanoDigits) value = value * 10 + (rest_[n] - '0');
            ++n;
        }
        if (n == 0) return false;
        for (std::size_t k = n; k < kNanoDigits; ++k) value *= 10;
        rest_.remove_prefix(n);
        nanos = value;
        return true;
    }

private:
    std::string_view rest_;
};

constexpr std::string_view kMinusSign = "\u2212";

// The value of the two digits `text` starts with.
std::int64_t two_digits(std::string_view text) { return std::int64_t{text[0] - '0'} * 10 + (text[1] - '0'); }

// "Z" or "z"; or a sign ("+", "-" or U+2212), two hour digits, any colons and white space, then two
// minute digits, which `minutes_optional` lets the text leave out.
bool zone_offset(Cursor& c, bool minutes_optional, std::int64_t& offset) {
    if (c.literal('Z') || c.literal('z')) {
        offset = 0;
        return true;
    }
    bool negative = true;
    if (c.literal('+')) {
        negative = false;
    } else if (c.rest().starts_with(kMinusSign)) {
        c.advance(kMinusSign.size());
    } else if (!c.literal('-')) {
        return false;
    }
    const std::string_view hours = c.rest();
    if (hours.size() < 2 || !is_digit(hours[0]) || !is_digit(hours[1])) return false;
    std::int64_t seconds = two_digits(hours) * 3600;
    c.advance(2);
    for (;;) {
        if (c.literal(':')) continue;
        const std::size_t space = core::unicode_space_length(c.rest());
        if (space == 0) break;
        c.advance(space);
    }
    const std::string_view minutes = c.rest();
    if (minutes.size() >= 2) {
        if (!is_digit(minutes[0]) || !is_digit(minutes[1]) || minutes[0] > '5') return false;
        seconds += two_digits(minutes) * 60;
        c.advance(2);
    } else if (!minutes.empty() || !minutes_optional) {
        return false;
    }
    if (seconds >= kSecondsPerDay) return false;
    offset = negative ? -seconds : seconds;
    return true;
}

bool date(Cursor& c, Fields& f, bool space_before_dash) {
    if (!c.year(f.year)) return false;
    if (space_before_dash) c.skip_space();
    if (!c.literal('-') || !c.number(2, f.month)) return false;
    if (space_before_dash) c.skip_space();
    return c.literal('-') && c.number(2, f.day);
}

bool clock(Cursor& c, Fields& f, bool space_before_colon, bool seconds) {
    if (!c.number(2, f.hour)) return false;
    if (space_before_colon) c.skip_space();
    if (!c.literal(':') || !c.number(2, f.minute)) return false;
    if (!seconds) return true;
    if (space_before_colon) c.skip_space();
    return c.literal(':') && c.number(2, f.second);
}

// 'T', or (for ' ') any run of white space, none included.
bool separator(Cursor& c, char sep) {
    if (sep == 'T') return c.literal('T');
    c.skip_space();
    return true;
}

// RFC 3339 loosened: white space before "-" and ":", a 't', 'T' or ' ' between date and time,
// "UTC" for the zone, white space after it.
bool relaxed_form(Cursor& c, Fields& f) {
    if (!date(c, f, true)) return false;
    if (!(c.literal('T') || c.literal('t') || c.literal(' '))) return false;
    if (!clock(c, f, true, true) || !c.fraction(f.nanos)) return false;
    c.skip_space();
    const std::string_view rest = c.rest();
    if (rest.size() >= 3 && core::equals_ignore_case(rest.substr(0, 3), "UTC")) {
        c.advance(3);
        f.offset = 0;
    } else if (!zone_offset(c, false, f.offset)) {
        return false;
    }
    c.skip_space();
    return c.at_end();
}

// Date, time with seconds and an optional fraction, and a zone whose minutes may be left out.
bool zoned_form(Cursor& c, Fields& f, char sep) {
    if (!date(c, f, false) || !separator(c, sep) || !clock(c, f, false, true) || !c.fraction(f.nanos)) return false;
    c.skip_space();
    return zone_offset(c, true, f.offset) && c.at_end();
}

// No zone: UTC.
bool local_form(Cursor& c, Fields& f, char sep, bool seconds) {
    if (!date(c, f, false) || !separator(c, sep) || !clock(c, f, false, seconds)) return false;
    if (seconds && !c.fraction(f.nanos)) return false;
    return c.at_end();
}

bool date_form(Cursor& c, Fields& f) { return date(c, f, false) && c.at_end(); }

// The instant, when every field is in range and the date lies within what Qdrant can hold.
std::optional<DatetimeInstant> resolve(const Fields& f) {
    if (f.year < kMinYear || f.year > kMaxYear || f.month < 1 || f.month > 12) return std::nullopt;
    if (f.day < 1 || f.day > days_in_month(f.year, f.month)) return std::nullopt;
    if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    const bool leap = f.second == 60;
    const std::int64_t seconds = days_from_civil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 +
                                 f.minute * 60 + (leap ? 59 : f.second) - f.offset;
    if (seconds < kFirstSecond || seconds >= kEndSecond) return std::nullopt;
    return DatetimeInstant{seconds, static_cast<std::int32_t>(f.nanos + (leap ? 1'000'000'000 : 0))};
}

}  // namespace

std::optional<DatetimeInstant> parse_range_datetime(std::string_view text) {
    // Qdrant tries its forms in this order and takes the first that reads the whole text.
    using Form = bool (*)(Cursor&, Fields&);
    static constexpr std::array<Form, 8> forms{
        relaxed_form,
        [](Cursor& c, Fields& f) { return zoned_form(c, f, 'T'); },
        [](Cursor& c, Fields& f) { return zoned_form(c, f, ' '); },
        [](Cursor& c, Fields& f) { return local_form(c, f, 'T', true); },
        [](Cursor& c, Fields& f) { return local_form(c, f, ' ', true); },
        [](Cursor& c, Fields& f) { return local_form(c, f, ' ', false); },
        [](Cursor& c, Fields& f) { return local_form(c, f, 'T', false); },
        date_form,
    };
    for (const auto& form : forms) {
        Cursor cursor(text);
        Fields fields;
        if (!form(cursor, fields)) continue;
        if (auto instant = resolve(fields)) return instant;
    }
    return std::nullopt;
}

}  // namespace zorv::plan
