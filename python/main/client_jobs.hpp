#pragma once
// The client's methods that run jobs and read the workstation: jobs and their results, settings,
// job information, workstation identity and status, and the server's connections.

#include <pybind11/pybind11.h>

#include "main/client_methods.hpp"

namespace vorlan_python {

// The operations both client classes have, defined once for either: do_job, wait_for_job_to_finish,
// get_job_result_data, get_job_info_list, get_job_info, check_job_parameters, get_own_connection_info,
// get_qns_connection_list, drop_qns_connection. Each class has its own text for them, and the raising
// one answers with the value alone. Defined for PlainClientMethods and RaisingClientMethods.
template <class Methods>
void addSharedOperations(Methods& client);
// send_stop, update_settings, get_settings, get_workstation_info, get_workstation_status.
void addJobMethods(PlainClientMethods& client);
// id.
void addIdentityMethods(PlainClientMethods& client);

}  // namespace vorlan_python
