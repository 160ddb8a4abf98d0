#include "jobs/dataset/ac/live_data/livedatawaveseis.hpp"

// Constant-initialised, so it is ready before any other start-up code can read it.
constinit const LiveDataWavesEis DUMMY_WAVES{};
