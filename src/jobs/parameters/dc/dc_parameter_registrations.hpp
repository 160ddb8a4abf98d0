#pragma once
// The DC techniques' rows of the job parameter registry. Every DC job, DcMeasurementJob<P, N>, takes
// its name, its parameter structure and the serializable form of its parameters unchanged from its
// job-template base MeasurementJobTemplate<P, N>; registering that base therefore enters the same
// name, the same builders and the same dynamic parameter type as registering the DC job itself,
// while the registry stays free of the live-data code that only the DC job classes carry.

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/parameters/dc/ac_cv_parameters.hpp"
#include "jobs/parameters/dc/cv_parameters.hpp"
#include "jobs/parameters/dc/dpv_parameters.hpp"
#include "jobs/parameters/dc/fast_cycling_parameters.hpp"
#include "jobs/parameters/dc/npv_parameters.hpp"
#include "jobs/parameters/dc/ocv_parameters.hpp"
#include "jobs/parameters/dc/ramp_parameters.hpp"
#include "jobs/parameters/dc/steady_stairs_parameters.hpp"
#include "jobs/parameters/dc/swv_parameters.hpp"
#include "jobs/parameters/dc/tamo_parameters.hpp"
#include "jobs/parameters/dc/wave_file_parameters.hpp"
#include "jobs/parameters/dc/wave_parameters.hpp"

using AcCvParameterRegistration = MeasurementJobTemplate<AcCvParameters, JobNames::AC_CV_JOB_NAME>;
using CvParameterRegistration = MeasurementJobTemplate<CvParameters, JobNames::CV_JOB_NAME>;
using FastCyclingParameterRegistration = MeasurementJobTemplate<FastCyclingParameters, JobNames::FAST_CYCLING_JOB_NAME>;
using DpvParameterRegistration = MeasurementJobTemplate<DpvParameters, JobNames::DPV_JOB_NAME>;
using NpvParameterRegistration = MeasurementJobTemplate<NpvParameters, JobNames::NPV_JOB_NAME>;
using OcvParameterRegistration = MeasurementJobTemplate<OcvParameters, JobNames::OCV_JOB_NAME>;
using TamoParameterRegistration = MeasurementJobTemplate<TamoParameters, JobNames::TAMO_JOB_NAME>;
using RampParameterRegistration = MeasurementJobTemplate<RampParameters, JobNames::RAMP_JOB_NAME>;
using SteadyStairsParameterRegistration =
    MeasurementJobTemplate<SteadyStairsParameters, JobNames::STEADYSTAIRS_JOB_NAME>;
using SwvParameterRegistration = MeasurementJobTemplate<SwvParameters, JobNames::SWV_JOB_NAME>;
using WaveParameterRegistration = MeasurementJobTemplate<WaveParameters, JobNames::WAVE_JOB_NAME>;
using WaveFileParameterRegistration = MeasurementJobTemplate<WaveFileParameters, JobNames::WAVE_FILE_JOB_NAME>;
