#pragma once
// The six impedance job types, in the order the parameter factory registers them.

#include "jobs/ac/jobs/ac_measurement_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/parameters/ac/impedance_parameters_xml.hpp"
#include "json_common/job_parameters/eis_multisine_parameters_json.hpp"
#include "json_common/job_parameters/eis_parameters_json.hpp"
#include "json_common/job_parameters/geis_va_parameters_json.hpp"

// Potentiostatic, over a generated frequency range: "eis".
using EisGenerateJob = AcMeasurementJob<EisParametersGenerate, JobNames::EIS_GENERATE_JOB_NAME>;
// Potentiostatic, over a frequency table: "eis_table".
using EisFrequencyTableJob = AcMeasurementJob<EisParametersFrequencyTable, JobNames::EIS_TABLE_JOB_NAME>;
// Multisine over a table of harmonics: "eis_multisine_table".
using EisMultisineTableJob = AcMeasurementJob<EisMultiSineTable, JobNames::EIS_MULTISINE_TABLE_JOB_NAME>;
// Multisine below a generated single-sine range: "eis_multisine".
using EisMultisineGenerateJob =
    AcMeasurementJob<EisMultisineParametersGenerate, JobNames::EIS_MULTISINE_GENERATE_JOB_NAME>;
// Galvanostatic, over a generated frequency range: "geis_va".
using GeisVaGenerateJob = AcMeasurementJob<GeisVaParametersGenerate, JobNames::GEIS_VA_GENERATE_JOB_NAME>;
// Galvanostatic, over a frequency table: "geis_va_table".
using GeisVaFrequencyTableJob = AcMeasurementJob<GeisVaParametersFrequencyTable, JobNames::GEIS_VA_TABLE_JOB_NAME>;

extern template class AcMeasurementJob<EisParametersGenerate, JobNames::EIS_GENERATE_JOB_NAME>;
extern template class AcMeasurementJob<EisParametersFrequencyTable, JobNames::EIS_TABLE_JOB_NAME>;
extern template class AcMeasurementJob<EisMultiSineTable, JobNames::EIS_MULTISINE_TABLE_JOB_NAME>;
extern template class AcMeasurementJob<EisMultisineParametersGenerate, JobNames::EIS_MULTISINE_GENERATE_JOB_NAME>;
extern template class AcMeasurementJob<GeisVaParametersGenerate, JobNames::GEIS_VA_GENERATE_JOB_NAME>;
extern template class AcMeasurementJob<GeisVaParametersFrequencyTable, JobNames::GEIS_VA_TABLE_JOB_NAME>;
