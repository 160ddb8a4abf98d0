// Naming the firmware file for the next reboot, and the reboot itself.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers two jobs that together install firmware: one selects an uploaded file, the other
// restarts the device so that the file is used. A script uploads the file first, then runs the
// selection and last the reboot.
void init_set_firmware_update_jobs(py::module_& control) {
    // The resource id is required and refers to a file already on the device; the job does not
    // carry the file's contents.
    bindControlJob<SetFirmwareUpdateJob, 0, &SetFirmwareUpdateParameters::resource_id>(
        control,
        {"SetFirmwareUpdateParametersPy", "SetFirmwareUpdateJob",
         docstring({"SetFirmwareUpdate job", "",
                    "Sets a previously uploaded firmware vfu file to be used on the device as an update file at next "
                    "reboot.",
                    "", ":param resource_id: resource id of (previously uploaded) vfu-file"},
                   {"set_firmware_update", {{"resource_id", "\"vfu-resource-uuid\""}}})},
        {{{"resource_id"}}});
    // The reboot takes no arguments, so it has neither a parameter class nor fields.
    bindControlJob<RebootJob, 0>(
        control,
        {nullptr, "RebootJob",
         docstring({"Reboot the QN4", "", "The QN4 will reboot after 1s after executing this job.", "",
                    "If you do not disconnect quickly enough after completing this job, an error may occur because "
                    "the connection is terminated by the reboot."},
                   {"reboot", {}})},
        {});
}

}  // namespace vorlan_python
