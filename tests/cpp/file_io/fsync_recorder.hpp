#pragma once
// Sees every fsync of the test binary: the library's own calls reach the fsync defined beside this
// header before the system's, which it then calls. While a recording runs, each sync is noted as
// "file" or as the folder's path, with what a probe (run at the moment of the sync) says.

#include <functional>
#include <string>
#include <vector>

namespace FsyncRecorder {

struct Sync {
    std::string what;   // "file", or the synced folder's path
    std::string probe;  // what the probe returned at that moment
};

class Recording {
public:
    explicit Recording(std::function<std::string()> probe = {});
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    std::vector<Sync> syncs() const;
};

}  // namespace FsyncRecorder
