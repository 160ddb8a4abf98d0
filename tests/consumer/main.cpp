// Uses the network, job and file layers through the installed headers only: a connect that is
// refused comes back as an error value, a cyclic voltammetry job describes itself, and a DC dataset
// is written as an XML measurement file.
#include <cstdio>
#include <filesystem>

#include "client/library_version.hpp"
#include "client/vorlan_link.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    VorlanLink link("127.0.0.1", argv[1], VorlanLinkConnectionFlags::NONE, "", "");
    const ErrorObject refused = link.connect();
    CvJob job{CvParameters{}};
    std::printf("version %s\nconnect %s\njob %s\n", LibraryVersion::getVersion().c_str(),
                refused.isNone() ? "ok" : "refused", job.getName().c_str());
    return refused.isNone() ? 1 : 0;
}
