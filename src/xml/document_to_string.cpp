/*
 * Prints an XML document into memory and copies the text out before the printer is destroyed,
 * turning exceptions into error values.
 */
#include "xml/document_to_string.hpp"

#include <exception>
#include <new>

namespace VXml {

std::expected<std::string, ErrorObject> documentToString(const tinyxml2::XMLDocument& document, bool compact) {
    try {
        tinyxml2::XMLPrinter printer(nullptr, compact, 0);
        document.Print(&printer);
        // CStrSize counts the terminating zero.
        const int size = printer.CStrSize();
        return std::string(printer.CStr(), size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it must be caught first to keep its own error
        // code.
        return std::unexpected(ErrorObject(ErrorCodeEnum::OUT_OF_MEMORY, "out of memory"));
    } catch (const std::exception& e) {
        return std::unexpected(
            ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}", e.what()));
    }
}

}  // namespace VXml
