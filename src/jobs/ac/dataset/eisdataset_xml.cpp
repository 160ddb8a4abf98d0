#include "jobs/ac/dataset/eisdataset.hpp"
#include "xml/xml_serializer.hpp"

// The impedance "dataset" element has no writer in this build yet: the dataset leaves the
// serializer's slot empty, as an object without an XML form does.
void EisDataset::acceptSerializer(VXml::XmlSerializer& serializer) const {
    serializer.element = nullptr;
}
