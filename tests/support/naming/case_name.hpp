#pragma once
// Readable names for table-driven cases whose rows carry no name of their own: the row's number
// and the row's text reduced to what a test name may hold, so a failure says which row it was.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

inline std::string caseName(std::size_t index, std::string_view text) {
    std::string name = "Row";
    name += std::to_string(index);
    bool gap = true;
    for (const char c : text) {
        if (name.size() >= 48) break;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap) name.push_back('_');
            name.push_back(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// The name generator of tables whose rows carry a `name` of their own.
struct ByRowName {
    template <class Info>
    std::string operator()(const Info& row) const {
        return std::string(row.param.name);
    }
};
