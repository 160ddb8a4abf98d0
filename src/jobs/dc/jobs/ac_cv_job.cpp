/*
 * Instantiates the AcCvJob template that its header declares extern.
 */
#include "jobs/dc/jobs/ac_cv_job.hpp"

template class DcMeasurementJob<AcCvParameters, JobNames::AC_CV_JOB_NAME>;
