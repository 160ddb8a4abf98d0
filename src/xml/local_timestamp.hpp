#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <string>

namespace VXml {

// A local time as written into file information: 2024-03-05T14:07:09.012345, or
// 2024-03-05T14:07:09 when the microseconds are zero; never a shorter fraction, no zone.
std::string formatLocalTimestamp(const boost::posix_time::ptime& local_time);

// The local time of day now, with microseconds, in the form above. Throws std::runtime_error
// "could not convert calendar time to local time" when the system cannot give the local time.
std::string currentLocalTimestamp();

}  // namespace VXml
