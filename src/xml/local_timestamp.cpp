/*
 * Formats a Boost local time as fixed-width text, field by field through appendPadded, and does
 * the same for the current clock reading.
 */
#include "xml/local_timestamp.hpp"

#include <array>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <charconv>
#include <cstdint>

namespace VXml {

namespace {

// Zero-padded decimal digits. Written by hand rather than through a stream, so that a global C++
// locale with digit grouping cannot turn the year 2024 into "2.024".
void appendPadded(std::string& out, std::int64_t value, int width) {
    std::array<char, 24> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    // The zeros make up for missing digits: 5 at width 2 gives "05", 12345 at width 6 gives
    // "012345". A longer value is written whole.
    for (auto digits = end - buf.data(); digits < width; ++digits) {
        out.push_back('0');
    }
    out.append(buf.data(), end);
}

}  // namespace

std::string formatLocalTimestamp(const boost::posix_time::ptime& local_time) {
    const auto date = local_time.date().year_month_day();
    const auto time = local_time.time_of_day();
    std::string out;
    // The long form has 19 characters up to the seconds, then a point and 6 digits: 26.
    out.reserve(26);
    appendPadded(out, static_cast<int>(date.year), 4);
    out.push_back('-');
    appendPadded(out, static_cast<int>(date.month), 2);
    out.push_back('-');
    appendPadded(out, static_cast<int>(date.day), 2);
    out.push_back('T');
    appendPadded(out, time.hours(), 2);
    out.push_back(':');
    appendPadded(out, time.minutes(), 2);
    out.push_back(':');
    appendPadded(out, time.seconds(), 2);
    // The remainder drops the whole seconds: 9012345 microseconds leave 12345, written as
    // ".012345".
    const std::int64_t microseconds = time.total_microseconds() % 1'000'000;
    if (microseconds != 0) {
        out.push_back('.');
        appendPadded(out, microseconds, 6);
    }
    return out;
}

std::string currentLocalTimestamp() {
    return formatLocalTimestamp(boost::posix_time::microsec_clock::local_time());
}

}  // namespace VXml
