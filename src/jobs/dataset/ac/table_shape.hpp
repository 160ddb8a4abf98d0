#pragma once

#include <vector>

// Tables laid out by a header list: one table per entry, one empty column per column of the entry.
namespace EisTableShape {

template <class Headers>
std::vector<std::vector<std::vector<double>>> shapeTables(const Headers& headers) {
    std::vector<std::vector<std::vector<double>>> tables(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) tables[i].resize(headers[i].columns.size());
    return tables;
}

}  // namespace EisTableShape
