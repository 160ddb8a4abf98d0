// DC dataset throughput: decoding a job-result payload against a plain copy of the same bytes, and
// writing and reading the XML element of a large dataset. Each case reports the peak resident set
// it reached (the high-water mark is reset before the case where the kernel allows it).

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "decode_ratio.hpp"
#include "interleaved_ratio.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "xml/cdata_set_aside_document.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/xml_serializer.hpp"

namespace {

// Must stay a whole number of rows: four columns of 8-byte doubles make 32 bytes a row, so
// 100,000,000 bytes hold exactly 3,125,000 rows, the figure the last Arg of BM_DcDecodeVsMemcpy
// works out again.
constexpr std::size_t PAYLOAD_BYTES = 100u * 1000u * 1000u;
constexpr std::size_t PAYLOAD_COLUMNS = 4;
constexpr std::size_t XML_ROWS = 1'000'000;
constexpr std::size_t XML_COLUMNS = 4;

// Names repeat after four columns, so a fifth would be called "time" again. Callers pass the same
// column count that they use to lay out the data.
LiveDataHeader headerOf(std::size_t columns) {
    std::vector<ColumnHeader> list;
    const char* names[] = {"time", "voltage", "current", "charge"};
    for (std::size_t i = 0; i < columns; ++i) {
        list.emplace_back(names[i % 4], "u", "MAIN:1:POT");
    }
    return LiveDataHeader("Cyclic Voltammetry", "CV", std::move(list));
}

// Built on the first call and kept until the process ends. Callers fetch it ahead of their loops,
// so filling it is not timed, but its 100 MB stays resident and counts in the peaks reported
// afterwards.
const std::string& payload() {
    static const std::string bytes = [] {
        std::string b(PAYLOAD_BYTES, '\0');
        // The bound i + 8 <= size keeps the last write inside the buffer even if the size were no
        // multiple of 8. Values follow the byte offset: offset 8 holds 0.008, offset 16 holds
        // 0.016.
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            const double value = static_cast<double>(i) * 1e-3;
            std::memcpy(b.data() + i, &value, 8);
        }
        return b;
    }();
    return bytes;
}

// Resets the peak resident set to the current one (Linux "clear_refs" 5); harmless elsewhere.
void resetPeakRss() {
    // If the file cannot be opened, the stream just fails and the write does nothing. The
    // temporary closes at the end of the statement, so the write is flushed before the caller
    // starts its loop.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reads the kernel's high-water mark, given in kB, and divides by 1024: a line with 204800 kB
// returns 200. Without the file or the line the result is 0.
double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // std::from_chars does not skip leading blanks, so parsing has to start at the first
            // digit; it stops by itself at the blank before the unit.
            const std::size_t digits = line.find_first_of("0123456789");
            std::uint64_t kilobytes = 0;
            if (digits != std::string::npos) {
                std::from_chars(line.data() + digits, line.data() + line.size(), kilobytes);
            }
            return static_cast<double>(kilobytes) / 1024.0;
        }
    }
    return 0.0;
}

// A copy into a fresh buffer, as the decoder fills fresh tracks.
void BM_MemcpyPayload(benchmark::State& state) {
    const std::string& bytes = payload();
    resetPeakRss();
    for (auto _ : state) {
        // The vector zero-fills its bytes, so the page faults of fresh memory, that first write
        // and the release at the end of the pass are all timed with the copy.
        std::vector<char> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Without this and the clobber below, the compiler could drop a copy that nobody reads.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["peak_rss_MB"] = peakRssMb();
}

// The same copy into a buffer whose pages are already mapped: the bare cost of moving the bytes.
void BM_MemcpyPayloadWarm(benchmark::State& state) {
    const std::string& bytes = payload();
    // Zero-filling touches every page here, ahead of the loop, which is what leaves only the copy
    // itself to be timed.
    std::vector<char> copy(bytes.size());
    resetPeakRss();
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_DecodeDcPayload(benchmark::State& state) {
    const std::string& bytes = payload();
    resetPeakRss();
    for (auto _ : state) {
        // No row count is passed; the decoder gets only the bytes and the header's columns. The
        // header is built anew for each pass and its cost is timed too.
        DcDataset dataset = dcDatasetFromBinary(bytes, headerOf(PAYLOAD_COLUMNS), JobInfo{});
        benchmark::DoNotOptimize(dataset.getTracks().back().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["peak_rss_MB"] = peakRssMb();
}

// Decoding against memcpy of the same bytes at every size, from a warm thousand rows to the 100 MB
// payload, as the ratio of their speeds.
void BM_DcDecodeVsMemcpy(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    // Takes the first rows * 32 bytes: 1,000 rows give 32,000 bytes. substr stops at the payload's
    // end, so more than 3,125,000 rows would not yield more data.
    const std::string bytes = payload().substr(0, rows * PAYLOAD_COLUMNS * sizeof(double));
    const LiveDataHeader header = headerOf(PAYLOAD_COLUMNS);
    DecodeRatio::compare(state, bytes, [&] {
        // The callable runs many times, so each call hands over a copy and leaves the original
        // header intact.
        DcDataset dataset = dcDatasetFromBinary(bytes, LiveDataHeader(header), JobInfo{});
        benchmark::DoNotOptimize(dataset.getTracks().back().data());
    });
}

// Built once and shared by the XML cases. Tracks are indexed column first, and each column is
// shifted by one radian so that they differ: row 0 is 0 in column 0 and about 0.00084 in column 1.
const DcDataset& xmlDataset() {
    static const DcDataset dataset = [] {
        DcDataset::Tracks tracks(XML_COLUMNS, DcDataset::Track(XML_ROWS));
        for (std::size_t c = 0; c < XML_COLUMNS; ++c) {
            for (std::size_t r = 0; r < XML_ROWS; ++r) {
                tracks[c][r] = std::sin(static_cast<double>(r) * 1e-3 + static_cast<double>(c)) * 1e-3;
            }
        }
        return DcDataset(headerOf(XML_COLUMNS), std::move(tracks), JobInfo{});
    }();
    return dataset;
}

void BM_WriteDcXmlElement(benchmark::State& state) {
    const DcDataset& dataset = xmlDataset();
    resetPeakRss();
    std::size_t printed = 0;
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        VXml::XmlSerializer serializer{&document, nullptr};
        dataset.acceptSerializer(serializer);
        // The element was created from this document, which owns its nodes; it must be linked in
        // before Print can reach it.
        document.InsertEndChild(serializer.element);
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        // CStrSize counts the terminating null, so the size is one byte more than the text.
        printed = static_cast<std::size_t>(printer.CStrSize());
        benchmark::DoNotOptimize(printer.CStr());
    }
    // The rate multiplies the 4,000,000 values by the iterations and divides by the elapsed time:
    // passes of 2 s each show 2,000,000 per second.
    state.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(XML_ROWS * XML_COLUMNS), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = static_cast<double>(printed) / 1e6;
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_ReadDcXmlElement(benchmark::State& state) {
    std::string text;
    {
        // The inner scope frees the tree and the printer's buffer before the peak is reset, so
        // only the text itself carries over into the reading figures.
        tinyxml2::XMLDocument document;
        VXml::XmlSerializer serializer{&document, nullptr};
        xmlDataset().acceptSerializer(serializer);
        document.InsertEndChild(serializer.element);
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        text = printer.CStr();
    }
    resetPeakRss();
    for (auto _ : state) {
        VXml::CdataSetAsideDocument parsed;
        parsed.parse(text);
        VXml::DeserializationContext context;
        auto dataset = DcDataset::buildFromXmlElement(parsed.document().RootElement(), context);
        if (!dataset || dataset->getRowCount() != XML_ROWS) {
            // After SkipWithError the loop has to be left by hand, hence the break.
            state.SkipWithError("the element did not read back");
            break;
        }
        benchmark::DoNotOptimize(dataset->getTracks().data());
    }
    state.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(XML_ROWS * XML_COLUMNS), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MB"] = peakRssMb();
}

// The printed XML element of the large dataset.
std::string xmlText() {
    tinyxml2::XMLDocument document;
    VXml::XmlSerializer serializer{&document, nullptr};
    xmlDataset().acceptSerializer(serializer);
    document.InsertEndChild(serializer.element);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Reading the element (document parse included) against std::from_chars over every field of the
// same table text, the floor of any reader, in interleaved rounds.
void BM_DcXmlReadVsFromChars(benchmark::State& state) {
    const std::string text = xmlText();
    // Should the opening mark be missing, the second search starts at npos and fails as well, so
    // the check below covers both.
    const std::size_t open = text.find("<![CDATA[");
    const std::size_t close = text.find("]]>", open);
    if (open == std::string::npos || close == std::string::npos) {
        state.SkipWithError("no table text in the element");
        return;
    }
    // 9 is the length of the opening mark: with open at 100 and close at 150 the view covers 41
    // characters from 109. It points into text, which must stay alive and unchanged.
    const std::string_view table(text.data() + open + 9, close - open - 9);
    std::vector<double> numbers;
    // Reserved once, and clear() keeps the capacity, so the baseline does not pay for
    // reallocation.
    numbers.reserve(XML_ROWS * XML_COLUMNS);
    const auto fromChars = [&] {
        numbers.clear();
        const char* cursor = table.data();
        const char* const end = cursor + table.size();
        while (cursor < end) {
            const char* fieldEnd = cursor;
            while (fieldEnd < end && *fieldEnd != ';' && *fieldEnd != '\n') ++fieldEnd;
            double value = 0;
            // A field that does not parse, such as an empty one, is skipped, which leaves the
            // final count short.
            if (std::from_chars(cursor, fieldEnd, value).ec == std::errc{}) numbers.push_back(value);
            // Steps over the separator: "1.5;2" gives 1.5, then 2. After a last field without
            // separator the cursor is one past end, still inside text because the closing mark
            // follows.
            cursor = fieldEnd + 1;
        }
        benchmark::DoNotOptimize(numbers.data());
    };
    // Only ever set to true, so one bad pass in any round is still seen after the comparison.
    bool failed = false;
    const auto read = [&] {
        VXml::CdataSetAsideDocument parsed;
        parsed.parse(text);
        VXml::DeserializationContext context;
        auto dataset = DcDataset::buildFromXmlElement(parsed.document().RootElement(), context);
        if (!dataset || dataset->getRowCount() != XML_ROWS) failed = true;
    };
    // Has to come before the counters below, which divide by the library_ms and baseline_ms
    // entries.
    InterleavedRatio::compare(state, read, fromChars, 5, 1, 1e3, "ms");
    if (failed || numbers.size() < XML_ROWS * XML_COLUMNS) state.SkipWithError("the table did not read back");
    // Values in thousands over milliseconds are millions per second: 4,000 / 400 ms gives 10.
    state.counters["library_Mvalues_s"] =
        static_cast<double>(XML_ROWS * XML_COLUMNS) / 1e3 / state.counters["library_ms"].value;
    state.counters["from_chars_Mvalues_s"] =
        static_cast<double>(XML_ROWS * XML_COLUMNS) / 1e3 / state.counters["baseline_ms"].value;
}

}  // namespace

BENCHMARK(BM_MemcpyPayload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyPayloadWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDcPayload)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration is enough, as DecodeRatio::compare repeats its own timed rounds within it.
BENCHMARK(BM_DcDecodeVsMemcpy)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(PAYLOAD_BYTES / (PAYLOAD_COLUMNS * sizeof(double)))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteDcXmlElement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadDcXmlElement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DcXmlReadVsFromChars)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
