#pragma once
// How the workstation is doing right now: the answer to the status request.

#include <boost/describe/class.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

struct WorkstationStatus {
    // In the workstation's own unit, passed on unchanged.
    std::int64_t uptime = 0;
    bool busy = false;
    // The workstation's text, passed on unchanged.
    std::string last_dc_calibration;

    friend bool operator==(const WorkstationStatus&, const WorkstationStatus&) = default;
};
// The members are read in this order, which is not the declaration order.
BOOST_DESCRIBE_STRUCT(WorkstationStatus, (), (busy, uptime, last_dc_calibration))

// Every key required, other keys ignored: "busy" only as a boolean, "uptime" as a number that is
// exactly a signed 64-bit integer, "last_dc_calibration" only as a string. The first missing or
// unconvertible member throws boost::system::system_error with the JSON library's code.
WorkstationStatus tag_invoke(boost::json::value_to_tag<WorkstationStatus>, const boost::json::value& in);
