// The "job-info" element of a measurement file (with its error, options, stop conditions and the
// job's parameters through the factory), read from memory, written back and read again: the first
// byte picks the job type whose parameter reader also reads the first "parameters" element, the
// rest is the XML text. The readers never fail; nothing may escape.
#include "jobs/model/jobinfo_xml.hpp"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "jobs/model/job_names.hpp"
#include "jobs/model/job_parameter_factory.hpp"
#include "support/fuzz_input.hpp"

namespace {

tinyxml2::XMLElement* findElement(tinyxml2::XMLElement* element, std::string_view name) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        if (name == element->Name()) return element;
        if (tinyxml2::XMLElement* inner = findElement(element->FirstChildElement(), name)) return inner;
    }
    return nullptr;
}

using namespace JobNames;
// The measurement jobs, whose parameters a file carries.
const char* const JOB_NAMES[] = {OCV_JOB_NAME,
                                 CV_JOB_NAME,
                                 FAST_CYCLING_JOB_NAME,
                                 TAMO_JOB_NAME,
                                 RAMP_JOB_NAME,
                                 STEADYSTAIRS_JOB_NAME,
                                 DPV_JOB_NAME,
                                 NPV_JOB_NAME,
                                 SWV_JOB_NAME,
                                 WAVE_JOB_NAME,
                                 WAVE_FILE_JOB_NAME,
                                 AC_CV_JOB_NAME,
                                 EIS_GENERATE_JOB_NAME,
                                 EIS_TABLE_JOB_NAME,
                                 EIS_MULTISINE_GENERATE_JOB_NAME,
                                 EIS_MULTISINE_TABLE_JOB_NAME,
                                 GEIS_VA_GENERATE_JOB_NAME,
                                 GEIS_VA_TABLE_JOB_NAME};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t job = in.byte();
    const std::string_view text = in.rest();
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return 0;

    if (tinyxml2::XMLElement* parameters = findElement(document.RootElement(), "parameters"))
        (void)JobParameterFactory::getInstance().buildFromXml(JOB_NAMES[job % std::size(JOB_NAMES)], parameters);

    tinyxml2::XMLElement* element = findElement(document.RootElement(), "job-info");
    if (element == nullptr) return 0;
    const JobInfo info = VXml::jobInfoFromElement(element);

    tinyxml2::XMLDocument written;
    tinyxml2::XMLElement* root = written.NewElement("dataset");
    written.InsertEndChild(root);
    VXml::appendJobinfoElement(info, root);
    (void)VXml::jobInfoFromElement(root->FirstChildElement("job-info"));
    return 0;
}
