#pragma once
// The field texts that several DC techniques share word for word, each written once so that the
// docstrings of one field cannot drift apart between techniques. Each technique still gives the
// example value its own docstring shows.

#include "dc_job_binding.hpp"

namespace vorlan_python {

inline FieldText outputDataRateField(const char* example) {
    return {"output_data_rate", {"rate at which data is output"}, example};
}

// For the techniques that can switch the current range themselves.
inline FieldText autorangeField(const char* example) {
    return {"autorange",
            {"enables automatic range switching", "only supported for output_data_rate up to 50 Hz.",
             "for maximum measurement accuracy, autoranging should be switched off and current_range should be "
             "selected to match the object"},
            example};
}

// The current range beside autorange: it matters only while autoranging is off.
inline FieldText optionalCurrentRangeField(const char* example) {
    return {"current_range",
            {"optional selection of the current range that matches the object as the maximum absolute current if "
             "autoranging is disabled"},
            example};
}

// The current range of the techniques without autorange: the one range they measure in.
inline FieldText fixedCurrentRangeField(const char* example) {
    return {"current_range",
            {"selection of the current range that matches the object as the maximum absolute current"},
            example};
}

}  // namespace vorlan_python
