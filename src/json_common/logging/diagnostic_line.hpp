#pragma once

#include <locale>
#include <ostream>
#include <sstream>
#include <utility>

#include "json_common/logging/diagnostic_writer.hpp"

// One diagnostic, put together as a stream would and handed whole to the DiagnosticWriter when the
// expression that made it ends, so that it never waits for the stream and lines of several threads
// never mix:
//
//     DiagnosticLine::standardError() << "exception in a callback: " << e.what() << std::endl;
//
// Numbers are written in the classic locale, whatever locale the host made the global one.
class DiagnosticLine {
public:
    static DiagnosticLine standardError() { return DiagnosticLine(DiagnosticWriter::Stream::STANDARD_ERROR); }
    static DiagnosticLine standardOutput() { return DiagnosticLine(DiagnosticWriter::Stream::STANDARD_OUTPUT); }

    ~DiagnosticLine() {
        try {
            DiagnosticWriter::write(stream_, std::move(text_).str());
        } catch (...) {
            // Without memory for the text the line is lost; the caller goes on.
        }
    }
    DiagnosticLine(const DiagnosticLine&) = delete;
    DiagnosticLine& operator=(const DiagnosticLine&) = delete;

    template <class T>
    DiagnosticLine& operator<<(const T& value) {
        text_ << value;
        return *this;
    }
    // std::endl ends the line; std::flush does nothing more (each line goes out as it ends).
    DiagnosticLine& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        text_ << manipulator;
        return *this;
    }

private:
    explicit DiagnosticLine(DiagnosticWriter::Stream stream) : stream_(stream) { text_.imbue(std::locale::classic()); }

    DiagnosticWriter::Stream stream_;
    std::ostringstream text_;
};
