#pragma once

#include <boost/describe/enum.hpp>
#include <cstdint>

// How a potentiostat is operated once switched on; the measurement jobs that follow run in the
// same mode. Travels by enumerator name in JSON and XML.
enum class PotentiostatCoupling : std::int32_t {
    POTENTIOSTATIC = 0,  // voltage feedback
    GALVANOSTATIC = 1,   // current feedback
    FRA_PROBE = 2,       // internal feedback, for an FRA probe and nothing else connected
};
BOOST_DESCRIBE_ENUM(PotentiostatCoupling, POTENTIOSTATIC, GALVANOSTATIC, FRA_PROBE)
