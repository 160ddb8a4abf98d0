// Writes the generated part of the seed corpora: measurement files, result payloads and the
// messages of a short DC and impedance run, made by the library's own writers so that the seeds
// follow the formats the readers expect. Run once with the corpus folder (fuzz/corpus) as its
// argument; the seeds are then minimised with "scripts/fuzz --merge" and committed.
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "json_common/resources/resourceinfo_json.hpp"
#include "xml/vxml_exporter.hpp"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Builds one small DC dataset and one small impedance dataset and writes them in several forms,
// one file per seed. main sets root from its argument before the first write, because write places
// each target's folder under it. The XML exporter and the binary writers work from the same two
// datasets, and resultRecord or the vrb lambda supplies the metadata that goes in front of a
// binary payload. A failed XML export ends the run with 1, while a failed binary conversion leaves
// out its seeds and the run goes on.
fs::path root;

void write(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / target);
    // Binary mode keeps line ends and payload bytes unchanged. A seed of the same name is
    // overwritten, so names must differ within a target.
    std::ofstream(root / target / ("seed-" + name), std::ios::binary) << bytes;
}

// The result has one character even for 0, so byte(0) + text really starts with a zero byte.
std::string byte(std::uint8_t value) {
    return std::string(1, static_cast<char>(value));
}

// The type is the one field that varies. The parameters come from a default CvJob, so the "eis"
// info carries cyclic voltammetry parameters too.
JobInfo sampleJobInfo(const std::string& type) {
    CvJob job{CvParameters{}};
    json::object info{{"job_id", "job-0001"},
                      {"status", "FINISHED"},
                      {"status_detail", "SUCCEEDED"},
                      {"type", type},
                      {"created", "2026-01-01T00:00:00Z"},
                      {"parameters", job.getParameterObject()},
                      {"stop_conditions", json::array{json::object{{"type", "max"}, {"for_dimension", "U"}}}},
                      {"job_meta", json::object{{"sample", "A1"}}}};
    return jobInfoFromJson(info);
}

DcDataset sampleDc() {
    LiveDataHeader header("Cyclic Voltammetry", "CV",
                          {ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:POT")});
    // One track per column, in header order: three times, then three voltages. The tracks need
    // equal lengths to form rows.
    DcDataset::Tracks tracks{{0.0, 0.5, 1.0}, {0.1, -0.2, 3.5e-7}};
    return DcDataset(std::move(header), std::move(tracks), sampleJobInfo("cv"));
}

EisDataset sampleEis() {
    EisFixtures::Parts parts = EisFixtures::standardParts(3);
    // The job info has to be replaced before build, which makes the dataset from these parts.
    parts.jobInfo = sampleJobInfo("eis");
    return parts.build();
}

// A result resource as the workstation lists it, with the header that lays out the payload.
std::string resultRecord(ResourceSubTypeEnum subType, const json::value& dataHeader, const JobInfo& info,
                         std::uint64_t rows) {
    ResourceInfo record;
    record.resource_id = "res-1";
    record.type = ResourceTypeEnum::JOB_RESULT;
    record.sub_type = subType;
    record.job_id = info.job_id;
    record.name = "result";
    json::object header{{"job_info", jobInfoToJson(info)}, {"job_data_header", dataHeader}};
    // Zero means that the count is left out of the header, as for the DC record; the impedance
    // record passes its real count.
    if (rows != 0) header["number_of_rows"] = rows;
    record.header = std::make_shared<json::value>(std::move(header));
    return json::serialize(json::value_from(record));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    root = argv[1];
    const DcDataset dc = sampleDc();
    const EisDataset eis = sampleEis();

    // Measurement files: the version byte, then the file.
    const VXml::VXmlExporter exporter;
    for (const auto& [name, text] : {std::pair{"dc", exporter.serializeAsFileStandalone(dc)},
                                     std::pair{"eis", exporter.serializeAsFileStandalone(eis)}}) {
        if (!text) return 1;
        // The dataset_xml target takes this byte modulo 6 as the file format version, so 2 and 4
        // select those versions directly. The text after it is the same in both seeds.
        for (std::uint8_t version : {std::uint8_t{2}, std::uint8_t{4}}) {
            write("dataset_xml", std::string(name) + "-v" + std::to_string(version), byte(version) + *text);
        }
        write("jobinfo_xml", name, byte(1) + *text);
        write("xml_import", std::string(name) + "-file", byte(0) + *text);
        // Bytes 0 and 2 go before the same standalone text; byte 1, in the next loop, goes before
        // the output of serialize. That makes three xml_import seeds per dataset.
        write("xml_import", std::string(name) + "-info", byte(2) + *text);
    }
    for (const auto& [name, text] :
         {std::pair{"dc", exporter.serialize(dc)}, std::pair{"eis", exporter.serialize(eis)}}) {
        if (!text) return 1;
        write("xml_import", std::string(name) + "-bare", byte(1) + *text);
    }

    // Result payloads: the protocol version byte, the resource record, the payload.
    if (auto payload = dcDatasetToBinary(dc)) {
        // The "\n--\n" is the separator at which fuzz::Input::part splits. Serialized JSON escapes
        // line breaks, so the first match is this one even if the payload holds the same bytes.
        write("result_payload", "dc",
              byte(10) +
                  resultRecord(ResourceSubTypeEnum::DATASET_DC, json::value_from(dc.getHeader()), sampleJobInfo("cv"),
                               0) +
                  "\n--\n" + *payload);
    }
    if (auto result = eisDatasetToBinary(eis)) {
        const json::value header = json::value_from(result->header);
        // Only the leading byte differs between these three seeds; record and payload stay the
        // same.
        for (std::uint8_t version : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{10}}) {
            write("result_payload", "eis-v" + std::to_string(version),
                  byte(version) +
                      resultRecord(ResourceSubTypeEnum::DATASET_AC, header, sampleJobInfo("eis"),
                                   result->number_of_rows) +
                      "\n--\n" + result->payload);
        }
        // The impedance header as a record and as a live-data event.
        write("wire_records", "header-eis", byte(5) + byte(0) + json::serialize(header));
        // This seed has no leading byte: the whole input is the JSON text.
        write("session_frame", "header-eis",
              json::serialize(
                  json::object{{"type", "EVENT"}, {"event", {{"type", "LIVE_DATA_HEADER_EIS"}, {"header", header}}}}));
    }
    // ".vrb" files: metadata, a zero byte, the payload.
    const auto vrb = [](const char* subType, const json::value& dataHeader, const std::string& payload,
                        std::uint64_t rows, std::uint64_t protocolVersion) {
        // Unlike resultRecord, this writes number_of_rows even when it is 0, and the job info is
        // the "cv" sample for both subtypes.
        json::object metadata{{"size", payload.size()},
                              {"workstation_info", {{"protocol_version", protocolVersion}, {"serial_number", "QN4-1"}}},
                              {"header",
                               {{"job_data_header", dataHeader},
                                {"job_info", jobInfoToJson(sampleJobInfo("cv"))},
                                {"number_of_rows", rows}}},
                              {"sub_type", subType},
                              {"name", "result 1"}};
        // The zero byte is built with a count because a "\0" literal would be appended as an empty
        // string. JSON escapes control characters, so the first zero byte marks the end of the
        // metadata even when the payload contains zeros.
        return json::serialize(metadata) + std::string(1, '\0') + payload;
    };
    if (auto payload = dcDatasetToBinary(dc)) {
        write("vrb_import", "dc", byte(0) + vrb("DATASET_DC", json::value_from(dc.getHeader()), *payload, 0, 12));
        write("vrb_import", "dc-info", byte(2) + vrb("DATASET_DC", json::value_from(dc.getHeader()), *payload, 0, 12));
    }
    if (auto result = eisDatasetToBinary(eis)) {
        // The version goes into the metadata here, not into the leading byte, which is 1 for both
        // seeds.
        for (std::uint64_t version : {5, 12}) {
            write("vrb_import", "eis-v" + std::to_string(version),
                  byte(1) + vrb("DATASET_AC", json::value_from(result->header), result->payload, result->number_of_rows,
                                version));
        }
    }
    // The wire_records seeds carry two bytes before the JSON text, so both must stay in place when
    // a seed is added.
    write("wire_records", "header-dc", byte(4) + byte(0) + json::serialize(json::value_from(dc.getHeader())));
    write("wire_records", "jobinfo", byte(15) + byte(0) + json::serialize(jobInfoToJson(sampleJobInfo("cv"))));
    write("wire_records", "parameters-cv",
          byte(16) + byte(1) + json::serialize(CvJob{CvParameters{}}.getParameterObject()));
    return 0;
}
