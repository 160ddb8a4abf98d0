#pragma once

// The binary form of the DC dataset lives in jobs/dataset/dc/; programs that include it from here
// still build.
#include "jobs/dataset/dc/dcdataset_binary.hpp"
