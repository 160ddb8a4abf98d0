// The ';'-separated number tables inside dataset elements of measurement files: the first byte
// picks the reader (data table, fixed and variable wave tables, the legacy wave table, one field),
// the next bytes the row and column counts the file's header would declare, the rest is the text.
// The readers answer true or false; they must not crash, and a declared count must not make them
// allocate beyond what the text can hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_input.hpp"
#include "xml/csv_parser.hpp"
#include "xml/legacy_wave_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t reader = in.byte();
    // Counts a file may declare: small ones mostly, any 64-bit value when the byte says so.
    const std::uint8_t rowByte = in.byte();
    const std::uint8_t columnByte = in.byte();
    const std::size_t rows = rowByte == 255 ? in.u64() : rowByte;
    const std::size_t columns = columnByte == 255 ? in.u64() : columnByte % 16;
    const std::string text(in.rest());

    std::vector<std::vector<double>> table;
    switch (reader % 5) {
        case 0: {
            // The caller sizes its columns by the row count it read elsewhere, after asking
            // whether the text can hold them.
            // The caller's columns are elements of the same file, and it has asked whether the text
            // can hold its rows.
            if (columns > text.size() || !CsvParser::fitsInText(rows, columns, text.size())) break;
            table.resize(columns);
            for (std::vector<double>& column : table) column.resize(rows);
            CsvParser parser(table, text.c_str());
            (void)parser.parse();
            break;
        }
        case 1: {
            // One wave per list; the caller has checked its list count against the text.
            if (columns > text.size()) break;
            table.assign(columns, {});
            CsvParser parser(table, text.c_str());
            (void)parser.parseWave(rows);
            break;
        }
        case 2: {
            CsvParser parser(table, text.c_str());
            std::string_view line;
            if (reader & 0x80) (void)parser.getNextLine(line);
            (void)parser.parseWaveVariable();
            break;
        }
        case 3:
            // The row count is the dataset's, which its reader has checked against the data table.
            if (rows > text.size()) break;
            (void)VXml::Legacy::parseFixedSizeWaveTable(table, text.c_str(), rows, columns);
            break;
        case 4: {
            double value = 0;
            (void)parseCsvValue(text, value);
            for (std::string_view cell : CsvParser::tokenize(text)) (void)parseCsvValue(cell, value);
            break;
        }
    }
    return 0;
}
