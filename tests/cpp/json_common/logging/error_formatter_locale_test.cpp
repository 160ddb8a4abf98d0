// Upper-case presentation types of numbers in error messages write ASCII letters under every
// locale a host may set: under the Turkish ones the C library's case change takes 'i' out of ASCII
// (or, in UTF-8, cannot and leaves it as it is).

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <tuple>
#include <vector>

#include "json_common/logging/error_formatters.hpp"
#include "json_common/logging/error_object.hpp"
#include "support/locales/test_locales.hpp"

// Locales made for the run are loaded from the LOCPATH folder, and the C library keeps the name of
// each locale it loads from there for the process's life, which the leak check would report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

struct TextCase {
    const char* name;
    const char* format;
    std::vector<ErrorParameter> parameters;
    const char* text;
};

const TextCase TEXTS[] = {
    {"FixedGeneralScientificHex",
     "{0:F} {0:G} {1:E} {2:X}",
     {INF, 12345.678, std::int64_t{255}},
     "INF INF 1.234568E+04 FF"},
    {"SignedInfinities", "{0:+E} {1:G} {1:>6A}", {INF, -INF}, "+INF -INF   -INF"},
    {"NotANumber", "{0:F} {0:E}", {std::numeric_limits<double>::quiet_NaN()}, "NAN NAN"},
};

// The process's C and C++ locales, set to `name` for one test and put back after it.
class UnderLocale : public testing::TestWithParam<std::tuple<const char*, TextCase>> {
protected:
    void SetUp() override {
        const char* name = std::get<0>(GetParam());
        if (!TestLocales::available(name)) GTEST_SKIP() << "locale " << name << " cannot be had on this machine";
        const char* current = std::setlocale(LC_ALL, nullptr);
        savedC_ = current != nullptr ? current : "C";
        savedCpp_ = std::locale();
        // A named global C++ locale sets the C locale too.
        std::locale::global(std::locale(name));
    }
    void TearDown() override {
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }

private:
    std::string savedC_;
    std::locale savedCpp_;
};

TEST_P(UnderLocale, UpperCaseNumberFormatsStayAscii) {
    const TextCase& c = std::get<1>(GetParam());
    const ErrorObject error = ErrorObject::fromParts(ErrorCodeEnum::UNKNOWN_ERR, c.format, c.parameters);
    EXPECT_EQ(error.getMessageFormatted(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale,
                         testing::Combine(testing::ValuesIn(TestLocales::NAMES), testing::ValuesIn(TEXTS)),
                         [](const testing::TestParamInfo<UnderLocale::ParamType>& row) {
                             std::string name = std::get<0>(row.param);
                             for (char& c : name) {
                                 const bool letterOrDigit =
                                     (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                                 if (!letterOrDigit) c = '_';
                             }
                             return name + "_" + std::get<1>(row.param).name;
                         });

}  // namespace
