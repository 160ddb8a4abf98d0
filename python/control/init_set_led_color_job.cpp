// The colour of the lower LED, from three byte values or from one 0xRRGGBB integer.

#include <cstdint>

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// The top byte of a packed colour carries nothing and is dropped.
std::unique_ptr<SetLedColorJob> fromPackedColor(std::uint32_t led) {
    // Each shift brings one colour byte to the bottom and the mask cuts off the rest: 0xFF8000
    // gives red 0xFF = 255, green 0x80 = 128 and blue 0. The casts are needed because braces
    // reject a narrowing conversion.
    const SetLedColorParameters parameters{static_cast<std::uint8_t>((led >> 16) & 0xFFu),
                                           static_cast<std::uint8_t>((led >> 8) & 0xFFu),
                                           static_cast<std::uint8_t>(led & 0xFFu)};
    // The guarded job is handed out as a pointer to its base, the type the Python class is bound
    // to.
    return std::unique_ptr<SetLedColorJob>(std::make_unique<GuardedJob<SetLedColorJob>>(parameters, JobOptions{}));
}

}  // namespace

// Binds the job with its three colour fields, then adds the packed form as another constructor.
void init_set_led_color_job(py::module_& control) {
    // The returned class handle is kept for the extra constructor. All three colours are required.
    auto job = bindControlJob<SetLedColorJob, 0, &SetLedColorParameters::red, &SetLedColorParameters::green,
                              &SetLedColorParameters::blue>(
        control,
        {"SetLedColorParametersPy", "SetLedColorJob",
         docstring({"Set LED Colors using red green and blue values", "",
                    "Only the color of the lower RGB LED can be set.", "", ":param red: red value from 0 to 255",
                    ":param green: green value from 0 to 255", ":param blue: blue value from 0 to 255"},
                   {"set_led_color", {{"red", "255"}, {"green", "128"}, {"blue", "0"}}})},
        {{{"red"}, {"green"}, {"blue"}}});
    // A lone integer selects this overload. pybind11 refuses a negative number or one beyond 32
    // bits with a TypeError instead of wrapping it.
    job.def(py::init(&fromPackedColor), py::arg("led"),
            docstring({"Set LED Color using integer color values", "", "Color examples:", "- 0xFF0000 for red",
                       "- 0x00FF00 for green    ", "- 0x0000FF for blue", INDENT_ONLY,
                       ":param led: integer color value for lower LED"})
                .c_str());
}

}  // namespace vorlan_python
