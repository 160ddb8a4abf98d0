#pragma once

// The binary form of the impedance dataset lives in jobs/dataset/ac/; programs that include it from
// here still build.
#include "jobs/dataset/ac/eisdataset_binary.hpp"
