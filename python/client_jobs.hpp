#pragma once
// The client's methods that run jobs and read the workstation: jobs and their results, settings,
// job information, workstation identity and status, and the server's connections.

#include <pybind11/pybind11.h>

#include "client_methods.hpp"

namespace vorlan_python {

// do_job, wait_for_job_to_finish, get_job_result_data, send_stop, update_settings, get_settings.
void addJobMethods(PlainClientMethods& client);
// get_job_info_list ... drop_qns_connection.
void addQueryMethods(PlainClientMethods& client);
// id, check_job_parameters.
void addIdentityMethods(PlainClientMethods& client);

}  // namespace vorlan_python
