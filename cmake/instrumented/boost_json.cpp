// The JSON library compiled from its sources, for the ThreadSanitizer build only (see
// cmake/dependencies.cmake).
#include <boost/json/src.hpp>
