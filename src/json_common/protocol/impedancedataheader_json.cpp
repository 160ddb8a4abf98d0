/*
 * Converts one impedance record to and from JSON, with the constructor as the single place where a
 * missing name is filled in. The reader collects the name and paths leniently, then hands them to
 * that constructor along with the columns.
 */
#include "json_common/protocol/impedancedataheader_json.hpp"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/value_to.hpp>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

ImpedanceDataHeader::ImpedanceDataHeader(std::string_view numerator_, std::string_view denominator_,
                                         std::vector<ColumnHeader>&& columns_, std::string_view impedance_name_)
    : numerator(numerator_), denominator(denominator_), impedance_name(impedance_name_), columns(std::move(columns_)) {
    // A configured name is kept untouched, colons included. One empty path is enough to derive a
    // name: "A:1" over "" gives "A.1/".
    if (!impedance_name.empty() || (numerator.empty() && denominator.empty())) return;
    impedance_name = numerator + "/" + denominator;
    // Changes the name only; numerator and denominator keep their colons, so getUri() can differ
    // from the name.
    std::replace(impedance_name.begin(), impedance_name.end(), ':', '.');
}

void tag_invoke(json::value_from_tag, json::value& out, const ImpedanceDataHeader& header) {
    json::object paths;
    paths.emplace("numerator", header.numerator);
    paths.emplace("denominator", header.denominator);

    json::object object;
    object.emplace("paths", std::move(paths));
    object.emplace("impedance_name", header.impedance_name);
    object.emplace("dimensions", ColumnList::texts(header.columns, &ColumnHeader::dimension));
    object.emplace("units", ColumnList::texts(header.columns, &ColumnHeader::unit));
    out = std::move(object);
}

ImpedanceDataHeader tag_invoke(json::value_to_tag<ImpedanceDataHeader>, const json::value& in) {
    const auto* object = in.if_object();
    if (!object) return {};
    std::string name = LenientJson::stringOr(*object, "impedance_name");

    // These views point into the input value, which outlives them; the constructor copies the
    // text.
    std::string_view numerator;
    std::string_view denominator;
    if (const auto* paths = object->if_contains("paths"); paths && paths->is_object()) {
        const auto* n = LenientJson::ifString(paths->get_object(), "numerator");
        const auto* d = LenientJson::ifString(paths->get_object(), "denominator");
        // Both or neither: a numerator without a text denominator is dropped, so no name is
        // derived from half a quotient.
        if (n && d) {
            numerator = *n;
            denominator = *d;
        }
    }
    // The column arrays sit beside "impedance_name", so the whole input is passed on; "urns" would
    // be read if present, though the writer leaves it out.
    return ImpedanceDataHeader(numerator, denominator, json::value_to<std::vector<ColumnHeader>>(in), name);
}
