// The stop conditions a DC job carries to the workstation. Shared objects: a job's list holds the
// very conditions the Python objects hold, so one condition may serve several jobs.

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "jobs/model/stopcondition.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Exposes the stop conditions to Python as classes derived from one abstract base. Two templates
// cover them: one for a dimension with a single limit, one for a dimension with two further
// values. Each builds the parameter structure from the constructor arguments and wraps the
// condition in a shared_ptr. This alias fixes that holder type, which has to agree with the base
// class's holder, because pybind11 does not allow mixed holders in one hierarchy.
// init_stop_conditions registers the base first, then the concrete classes.
template <class Condition>
using ConditionClass = py::class_<Condition, AbstractStopCondition, std::shared_ptr<Condition>>;

// One limit over one dimension: (for_dimension, number).
template <class Condition, auto Limit>
void bindOneLimit(py::module_& stop, const char* name, const char* limitName, const char* doc) {
    // limitName is only the Python keyword, while the Limit template argument selects the C++
    // member. The two are not tied together by the compiler, so each call has to name the same
    // field twice.
    ConditionClass<Condition>(stop, name)
        .def(py::init([](std::string dimension, double limit) {
                 // Value-initialised, so a field this constructor does not set still has a defined
                 // value. For example, MinLimitStopCondition("voltage", 1.0) sets for_dimension to
                 // "voltage" and minimum to 1.0.
                 typename Condition::ParameterType parameters{};
                 parameters.for_dimension = std::move(dimension);
                 // Writes through the member pointer, which lets one template serve structures
                 // whose limit fields have different names. A pointer into an unrelated structure
                 // would not compile.
                 parameters.*Limit = limit;
                 // Creates the object directly in the holder type, so Python shares ownership with
                 // whoever copies the pointer, and the condition outlives the Python variable if a
                 // job still holds it.
                 return std::make_shared<Condition>(std::move(parameters));
             }),
             py::arg("for_dimension"), py::arg(limitName), doc);
}

// Three fields in structure order, the first a text.
template <class Condition, class Second, auto SecondMember, auto ThirdMember>
void bindTwoValues(py::module_& stop, const char* name, const char* second, const char* third, const char* doc) {
    // Second is a template parameter because pybind11 derives the accepted Python type from the
    // lambda's signature: text for the integrating condition, a number for the others. The third
    // value is a double throughout.
    ConditionClass<Condition>(stop, name)
        .def(py::init([](std::string dimension, Second secondValue, double thirdValue) {
                 typename Condition::ParameterType parameters{};
                 parameters.for_dimension = std::move(dimension);
                 // Moving saves a copy when Second is a string and is a plain copy for a double.
                 // When both values are doubles, swapped member pointers would still compile, so
                 // their order has to follow the keyword names.
                 parameters.*SecondMember = std::move(secondValue);
                 parameters.*ThirdMember = thirdValue;
                 return std::make_shared<Condition>(std::move(parameters));
             }),
             py::arg("for_dimension"), py::arg(second), py::arg(third), doc);
}

}  // namespace

// The base has to be registered before the calls below, since pybind11 raises an error when a
// class names a base it does not know yet, and the module would then fail to import.
void init_stop_conditions(py::module_& stop) {
    // No constructor is defined, so Python code cannot create the base directly. It exists so that
    // functions taking an AbstractStopCondition accept the concrete classes.
    py::class_<AbstractStopCondition, std::shared_ptr<AbstractStopCondition>> base(stop, "AbstractStopCondition");
    base.doc() = "\n        Abstract base class for stop conditions.\n";

    // The JSON form uses the short type "min" and nests the fields under parameters, whereas the
    // Python constructor takes them flat.
    bindOneLimit<MinLimitStopCondition, &MinLimitStopConditionParameters::minimum>(
        stop, "MinLimitStopCondition", "minimum",
        "\n    Minimum limit stop condition\n\n"
        "    :param for_dimension: dimension to apply the limit to (e.g., \"time\", \"voltage\", \"current\")\n"
        "    :param minimum: minimum value for the specified dimension\n\n"
        "    .. collapse:: WebSocket JSON Example\n\n"
        "        .. code-block:: json\n\n"
        "            {\n"
        "                \"type\": \"min\",\n"
        "                \"parameters\": {\n"
        "                    \"for_dimension\": \"voltage\",\n"
        "                    \"minimum\": 1E0\n"
        "                }\n"
        "            }\n");
    bindOneLimit<MaxLimitStopCondition, &MaxLimitStopConditionParameters::maximum>(
        stop, "MaxLimitStopCondition", "maximum",
        "\n    Maximum limit stop condition\n\n"
        "    :param for_dimension: dimension to apply the limit to (e.g., \"time\", \"voltage\", \"current\")\n"
        "    :param maximum: maximum value for the specified dimension\n\n"
        "    .. collapse:: WebSocket JSON Example\n\n"
        "        .. code-block:: json\n\n"
        "            {\n"
        "                \"type\": \"max\",\n"
        "                \"parameters\": {\n"
        "                    \"for_dimension\": \"voltage\",\n"
        "                    \"maximum\": 3E0\n"
        "                }\n"
        "            }\n");
    // The two numbers are adjacent doubles, so a positional call must give the minimum first, as
    // in ("voltage", -2.0, 3.0). InRangeStopCondition takes the same arguments but is documented
    // to stop inside its range, so the two are not interchangeable.
    bindTwoValues<MinMaxLimitStopCondition, double, &MinMaxLimitStopConditionParameters::minimum,
                  &MinMaxLimitStopConditionParameters::maximum>(
        stop, "MinMaxLimitStopCondition", "minimum", "maximum",
        "\n    Minimum and maximum limit stop condition\n\n"
        "    :param for_dimension: dimension to apply the limits to (e.g. \"voltage\", \"current\")\n"
        "    :param minimum: minimum value for the specified dimension\n"
        "    :param maximum: maximum value for the specified dimension\n\n"
        "    .. collapse:: WebSocket JSON Example\n\n"
        "        .. code-block:: json\n\n"
        "            {\n"
        "                \"type\": \"min_max\",\n"
        "                \"parameters\": {\n"
        "                    \"for_dimension\": \"voltage\",\n"
        "                    \"minimum\": -2E0,\n"
        "                    \"maximum\": 3E0\n"
        "                }\n"
        "            }\n");
    // The only condition here whose second value is a text. Because the absolute value is
    // integrated, positive and negative stretches add up instead of cancelling: with the example
    // maximum of 10, a constant voltage of -2 over time reaches the threshold after 5 seconds.
    bindTwoValues<IntegratingLimitStopCondition, std::string, &IntegratingLimitStopConditionParameters::over_dimension,
                  &IntegratingLimitStopConditionParameters::maximum>(
        stop, "IntegratingLimitStopCondition", "over_dimension", "maximum",
        "\n    Integrating limit stop condition\n\n"
        "    The job is canceled when the integrated absolute value of one dimension over another dimension "
        "exceeds the maximum threshold.\n\n"
        "    :param for_dimension: dimension to integrate (e.g., \"current\", \"voltage\")\n"
        "    :param over_dimension: dimension to integrate over (e.g., \"time\")\n"
        "    :param maximum: maximum integrated value for the specified dimension\n\n"
        "    .. collapse:: WebSocket JSON Example\n\n"
        "        .. code-block:: json\n\n"
        "            {\n"
        "                \"type\": \"integrating\",\n"
        "                \"parameters\": {\n"
        "                    \"for_dimension\": \"voltage\",\n"
        "                    \"over_dimension\": \"time\",\n"
        "                    \"maximum\": 10E0\n"
        "                }\n"
        "            }\n");
    // The tolerance is a rate, not a distance from a target. With the example values nothing is
    // checked before 3 seconds; after that a change of 0.00005 per second meets the limit of
    // 0.0001, while 0.001 per second does not.
    bindTwoValues<StabilityToleranceLimitStopCondition, double,
                  &StabilityToleranceLimitStopConditionParameters::stability_tolerance,
                  &StabilityToleranceLimitStopConditionParameters::minimum_duration>(
        stop, "StabilityToleranceLimitStopCondition", "stability_tolerance", "minimum_duration",
        "\n    Stability tolerance limit stop condition\n\n"
        "    This limit can be used to stop when a stability criterion is met and something has settled, for "
        "example.\n\n"
        "    :param for_dimension: dimension to integrate (e.g., \"current\", \"voltage\")\n"
        "    :param stability_tolerance: absolute tolerance value for a change in dimension per second below which "
        "the job stops\n"
        "    :param minimum_duration: time after that the stability tolerance is checked\n\n"
        "    .. collapse:: WebSocket JSON Example\n\n"
        "        .. code-block:: json\n\n"
        "            {\n"
        "                \"type\": \"stability_tolerance\",\n"
        "                \"parameters\": {\n"
        "                    \"for_dimension\": \"voltage\",\n"
        "                    \"stability_tolerance\": 1E-4,\n"
        "                    \"minimum_duration\": 3E0\n"
        "                }\n"
        "            }\n");
    // Both bounds belong to the range: with 0.1 and 0.5, the values 0.1, 0.3 and 0.5 cancel the
    // job and 0.6 does not. Given a minimum above the maximum, the documented test could never be
    // true.
    bindTwoValues<InRangeStopCondition, double, &InRangeStopConditionParameters::minimum,
                  &InRangeStopConditionParameters::maximum>(
        stop, "InRangeStopCondition", "minimum", "maximum",
        "\n    In range stop condition\n\n"
        "    The job is canceled when the value of the specified dimension is within the given range (value >= "
        "minimum && value <= maximum).\n\n"
        "    :param for_dimension: dimension to apply the limit to (e.g., \"time\", \"voltage\", \"current\")\n"
        "    :param minimum: lower bound of the range\n"
        "    :param maximum: upper bound of the range\n\n"
        "    .. collapse:: WebSocket JSON Example\n\n"
        "        .. code-block:: json\n\n"
        "            {\n"
        "                \"type\": \"in_range\",\n"
        "                \"parameters\": {\n"
        "                    \"for_dimension\": \"voltage\",\n"
        "                    \"minimum\": 0.1,\n"
        "                    \"maximum\": 0.5\n"
        "                }\n"
        "            }\n");
}

}  // namespace vorlan_python
