#pragma once
// The field texts that several DC techniques share word for word, each written once so that the
// docstrings of one field cannot drift apart between techniques. Each technique still gives the
// example value its own docstring shows.

#include "common/dc_job_binding.hpp"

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

// The limit of the techniques that only watch the cell for a while.
inline FieldText maximumRuntimeField(const char* example) {
    return {"duration", {"maximum runtime"}, example};
}

// The ramps of a linear sweep and of the steady stairs.
inline FieldText rampStartField(const char* example) {
    return {"start_value", {"start value of the ramp"}, example};
}

inline FieldText rampEndField(const char* example) {
    return {"end_value", {"end value of the ramp"}, example};
}

// The step of the sweeps that may leave it to the smallest one.
inline FieldText smallestStepHeightField(const char* example) {
    return {"step_height", {"height of the steps", "0 uses the smallest step size"}, example};
}

// The staircase and pulses of the pulse techniques.
inline FieldText pulseStepTimeField(const char* example) {
    return {"step_time",
            {"duration of each step of the staircase", "should be at least twice as long as pulse duration"},
            example};
}

inline FieldText pulseTimeField(const char* example) {
    return {"pulse_time", {"duration of each pulse"}, example};
}

}  // namespace vorlan_python
