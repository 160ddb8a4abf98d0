/*
 * Instantiates the CvJob template that its header declares extern.
 */
#include "jobs/dc/jobs/cv_job.hpp"

template class DcMeasurementJob<CvParameters, JobNames::CV_JOB_NAME>;
