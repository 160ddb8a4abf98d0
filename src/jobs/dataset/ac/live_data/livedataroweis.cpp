#include "jobs/dataset/ac/live_data/livedataroweis.hpp"

// Constant-initialised, so it is ready before any other start-up code can read it.
constinit const LiveDataRowEis DUMMY_ROW{};
