/*
 * Reads and writes the DateTime of DateTime.h and converts it to and from seconds since the epoch.
 * Parse picks the time-only form by a colon at index 2; otherwise it reads a date with an optional
 * time after a space or 'T'. ReadNumber and ReadTime move one shared position forward, so each
 * step starts where the last one ended. The conversions build a std::tm with PartsOf and hand it
 * to timegm or mktime.
 */
#include "DateTime.h"

#include <cstdio>
#include <ctime>

namespace selvo::data {

namespace {

// Reads exactly `digits` decimal digits at `pos`.
bool ReadNumber(std::string_view text, size_t& pos, size_t digits, int& value)
{
    // Fails before reading anything when fewer than `digits` characters remain; a non-digit found
    // later leaves `value` partly written.
    if (pos + digits > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += digits;
    return true;
}

bool ReadTime(std::string_view text, size_t& pos, DateTime& value)
{
    if (!ReadNumber(text, pos, 2, value.Hour) || pos >= text.size() || text[pos++] != ':' ||
        !ReadNumber(text, pos, 2, value.Minute) || pos >= text.size() || text[pos++] != ':' ||
        !ReadNumber(text, pos, 2, value.Second)) {
        return false;
    }
    // Fraction digits are skipped and not kept; a dot with no digit after it fails, so "10:00:00."
    // is refused.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
        }
        if (pos == start) {
            return false;
        }
    }
    // Ranges are checked only after all three parts are read: "24:00:00" and "23:59:60" both fail
    // here.
    return value.Hour <= 23 && value.Minute <= 59 && value.Second <= 59;
}

} // namespace

DateTime DateTime::Now()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

namespace {

std::tm PartsOf(const DateTime& value)
{
    std::tm parts{};
    parts.tm_year = value.Year - 1900;
    parts.tm_mon = value.Month - 1;
    parts.tm_mday = value.Day;
    parts.tm_hour = value.Hour;
    parts.tm_min = value.Minute;
    parts.tm_sec = value.Second;
    // -1 lets mktime choose daylight saving by the zone's rules; timegm does not use it.
    parts.tm_isdst = -1;
    return parts;
}

} // namespace

std::int64_t DateTime::UtcSeconds() const
{
    std::tm parts = PartsOf(*this);
    return static_cast<std::int64_t>(timegm(&parts));
}

std::int64_t DateTime::LocalSeconds() const
{
    std::tm parts = PartsOf(*this);
    return static_cast<std::int64_t>(std::mktime(&parts));
}

DateTime DateTime::FromUtcSeconds(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm out{};
    gmtime_r(&time, &out);
    return DateTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

std::optional<DateTime> DateTime::Parse(std::string_view text)
{
    DateTime value;
    size_t pos = 0;
    // "08:15:00" has ':' at index 2, while a date such as "2024-05-01" has a digit there.
    if (text.size() >= 3 && text[2] == ':') {
        if (!ReadTime(text, pos, value) || pos != text.size()) {
            return std::nullopt;
        }
        return value;
    }
    if (!ReadNumber(text, pos, 4, value.Year) || pos >= text.size() || text[pos++] != '-' ||
        !ReadNumber(text, pos, 2, value.Month) || pos >= text.size() || text[pos++] != '-' ||
        !ReadNumber(text, pos, 2, value.Day)) {
        return std::nullopt;
    }
    // The all-zero date is let through before the month and day ranges, so "0000-00-00" parses
    // while "2024-00-10" does not.
    bool zeroDate = value.Year == 0 && value.Month == 0 && value.Day == 0;
    if (!zeroDate && (value.Month < 1 || value.Month > 12 || value.Day < 1 || value.Day > 31)) {
        return std::nullopt;
    }
    if (pos == text.size()) {
        return value;
    }
    // Either separator is accepted: "2024-05-01T08:15:00" parses like "2024-05-01 08:15:00".
    if (text[pos] != ' ' && text[pos] != 'T') {
        return std::nullopt;
    }
    ++pos;
    if (!ReadTime(text, pos, value) || pos != text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string DateTime::ToString() const
{
    return DateText() + ' ' + TimeText();
}

std::string DateTime::DateText() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", Year, Month, Day);
    return text;
}

std::string DateTime::TimeText() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", Hour, Minute, Second);
    return text;
}

} // namespace selvo::data
