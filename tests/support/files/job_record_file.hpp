#pragma once
// A job's record followed through a measurement file on disk, the way a user's script takes it:
// the job's result is saved, the file may be changed as another program or a hand edit would
// change it, the file is opened again, and the job is rebuilt from the record the file gives back.

#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "files/measurement/vxml_importer.hpp"
#include "jobs/dataset/dataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/logging/error_object.hpp"
#include "support/transport/certificate_factory.hpp"
#include "xml/vxml_exporter.hpp"

namespace JobRecordFile {

// The record of a finished job of `Job`'s type that ran with `parameters`.
template <class Job>
JobInfo finishedJob(const typename Job::ParameterType& parameters) {
    JobInfo info;
    info.job_id = "job-record-1";
    info.status = JobStatusEnum::FINISHED;
    info.status_detail = JobStatusDetailEnum::RUN_TO_COMPLETION;
    info.type = Job::name;
    info.parameters = std::make_shared<typename Job::SerializableParameters>(parameters);
    return info;
}

// Changes the saved file's text in place before it is opened again.
using Edit = std::function<void(std::string& file)>;

// An edit that puts `instead` where the saved file holds `written`, which must stand in it once.
inline Edit replacing(std::string written, std::string instead) {
    return [written = std::move(written), instead = std::move(instead)](std::string& file) {
        const std::size_t at = file.find(written);
        ASSERT_NE(at, std::string::npos) << written << " is not in the saved file:\n" << file;
        ASSERT_EQ(file.find(written, at + 1), std::string::npos) << written << " stands in the saved file twice";
        file.replace(at, written.size(), instead);
    };
}

// `dataset` saved as a standalone file, edited, and imported again: the job information of the
// dataset the file gives back, or the error of the save or the import.
inline std::expected<JobInfo, ErrorObject> throughFile(const DataSet& dataset, const Edit& edit = {}) {
    const TestTempDir dir;
    const std::filesystem::path path = dir.path() / "measurement.xml";
    if (ErrorObject saved = VXml::VXmlExporter().saveAsFileStandalone(dataset, path); !saved.isNone()) {
        return std::unexpected(std::move(saved));
    }
    if (edit) {
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        in.close();
        edit(text);
        dir.write(path.filename().string(), text);
    }
    auto imported = VXml::VXmlImporter().importFromFile(path);
    if (!imported.has_value()) return std::unexpected(std::move(imported.error()));
    const auto* read = dynamic_cast<const DataSet*>(imported->object.get());
    if (read == nullptr) return std::unexpected(VXml::VXmlImporter::makeTypeMismatchError());
    return read->getJobInfo();
}

// The job rebuilt from a record: a job of `Job`'s type with the record's parameters, or none when
// the record names another type or holds no parameters of this one.
template <class Job>
std::unique_ptr<Job> rebuiltJob(const JobInfo& info) {
    if (info.type != Job::name) return nullptr;
    const auto* parameters = dynamic_cast<const typename Job::SerializableParameters*>(info.parameters.get());
    if (parameters == nullptr) return nullptr;
    return std::make_unique<Job>(static_cast<const typename Job::ParameterType&>(*parameters));
}

}  // namespace JobRecordFile
