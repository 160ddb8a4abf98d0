/*
 * Builds an XML document from a serializable and turns it into text or a file. producePayload lets
 * the serializable make its element inside a fresh document; the bare form inserts that element
 * directly, while the standalone forms pass it through wrapXmlForStandalone. The result then goes
 * to documentToString, or to writeDocument, where printInto prints into the descriptor that
 * FileReplacement supplies. The payload check has to come first, since wrapping reads the
 * payload's name.
 */
#include "xml/vxml_exporter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "file_io/file_name.hpp"
#include "file_io/file_replacement.hpp"
#include "xml/document_to_string.hpp"
#include "xml/local_timestamp.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/xml_serializer.hpp"

namespace VXml {

namespace {

namespace fs = std::filesystem;

// The text leaves out the <? and ?> marks, because tinyxml2 adds them when it prints a
// declaration.
constexpr const char* DECLARATION = R"(xml version="1.0" encoding="utf-8" standalone="yes")";
constexpr const char* WRITE_FAILED = "an error occurred while writing the file";

ErrorObject contentError(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", reason);
}

ErrorObject nullPointerError() {
    return contentError("nothing to serialize: the serializable is a null pointer");
}

// Tells the two failures apart by the pointer alone, so it must be called only after the payload
// has been found null or foreign.
ErrorObject missingPayloadError(const tinyxml2::XMLElement* payload) {
    return contentError(payload == nullptr ? "nothing to serialize: the serializable produced no element"
                                           : "nothing to serialize: the element belongs to another document");
}

ErrorObject openError(const fs::path& path) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}", path.native(),
                       "could not open the file for writing");
}

ErrorObject writeError(const fs::path& path, std::string_view why) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, "file '{0}' could not be written: {1}", path.native(),
                       why);
}

// A serializable that makes no element, or one of some other document, has nothing that could
// stand in the file.
std::expected<tinyxml2::XMLElement*, ErrorObject> producePayload(const XmlSerializable& serializable,
                                                                 tinyxml2::XMLDocument& document) {
    // The serializer carries the document in and the element out; starting with a null element
    // makes a serializable that sets nothing detectable.
    XmlSerializer serializer{&document, nullptr};
    serializable.acceptSerializer(serializer);
    // tinyxml2 nodes live in the memory of the document that made them and can't be inserted into
    // another one, so a foreign element is refused here.
    if (serializer.element == nullptr || serializer.element->GetDocument() != &document) {
        return std::unexpected(missingPayloadError(serializer.element));
    }
    return serializer.element;
}

// Covers the paths that leave early; the deleter drops the result of fclose, so printInto closes
// the stream itself when that result matters.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Prints the document into the descriptor through a stream of its own, which is closed again (the
// descriptor stays the replacement's): 0, or non-zero when any byte may be missing.
int printInto(int fd, const tinyxml2::XMLDocument& document, bool compact) {
    // Above the standard streams' numbers, which a host that closed them would otherwise give it.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (copy < 0) return errno;
    FileHandle file(::fdopen(copy, "wb"));
    if (!file) {
        // errno is saved first because close may overwrite it. The copy is closed by hand, since a
        // failed fdopen does not take ownership of the descriptor.
        const int error = errno;
        ::close(copy);
        return error;
    }
    {
        // The printer holds the raw stream pointer, so its scope ends before the stream is closed.
        tinyxml2::XMLPrinter printer(file.get(), compact, 0);
        document.Print(&printer);
    }
    // Buffered bytes may fail only at the flush or the close, so all three results count. The
    // calls stand left of || so that they run even after an earlier failure.
    bool failed = std::ferror(file.get()) != 0;
    failed = std::fflush(file.get()) != 0 || failed;
    // release() gives up ownership before the close; otherwise FileCloser would close the same
    // stream a second time.
    failed = std::fclose(file.release()) != 0 || failed;
    return failed ? -1 : 0;
}

ErrorObject writeDocument(const tinyxml2::XMLDocument& document, const fs::path& path, bool compact) {
    const auto failure = FileReplacement::replace(path, [&](int fd) { return printInto(fd, document, compact); });
    if (!failure) {
        return ErrorObject{};
    }
    // The failed step picks the error code: a folder problem counts as a write error with the
    // system's reason, and a failed open gets its own code.
    switch (failure->step) {
        case FileReplacement::Step::FOLDER:
            return writeError(path, FileReplacement::describe(failure->error));
        case FileReplacement::Step::OPEN:
            return openError(path);
        // printInto may answer -1, which is no errno value, so these steps use a fixed message
        // instead of describing the number.
        case FileReplacement::Step::WRITE:
        case FileReplacement::Step::CLOSE:
            break;
    }
    return writeError(path, WRITE_FAILED);
}

}  // namespace

VXmlExporter::VXmlExporter(ExportOptions options) : options_(std::move(options)) {}

// The braces fill the options by position, so the arguments must stay in the order of the members
// of ExportOptions.
VXmlExporter::VXmlExporter(std::string generator, std::string generator_version, bool compact_xml)
    : options_{std::move(generator), std::move(generator_version), compact_xml} {}

std::expected<std::string, ErrorObject> VXmlExporter::serialize(const XmlSerializable& serializable) const {
    // The first argument turns entity processing on, so characters such as & and < in texts are
    // escaped when the document is printed.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    auto payload = producePayload(serializable, document);
    if (!payload) {
        return std::unexpected(std::move(payload.error()));
    }
    document.InsertEndChild(*payload);
    return documentToString(document, options_.compact_xml);
}

std::expected<std::string, ErrorObject> VXmlExporter::serialize(
    const std::shared_ptr<XmlSerializable>& serializable) const {
    // Checked before the dereference, so a null pointer becomes an ordinary error value.
    if (!serializable) {
        return std::unexpected(nullPointerError());
    }
    return serialize(*serializable);
}

std::expected<std::string, ErrorObject> VXmlExporter::serializeAsFileStandalone(const XmlSerializable& serializable,
                                                                                std::string_view comment) const {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    auto payload = producePayload(serializable, document);
    if (!payload) {
        return std::unexpected(std::move(payload.error()));
    }
    if (ErrorObject wrapped = wrapXmlForStandalone(document, *payload, comment); !wrapped.isNone()) {
        return std::unexpected(std::move(wrapped));
    }
    return documentToString(document, options_.compact_xml);
}

std::expected<std::string, ErrorObject> VXmlExporter::serializeAsFileStandalone(
    const std::shared_ptr<XmlSerializable>& serializable, std::string_view comment) const {
    if (!serializable) {
        return std::unexpected(nullPointerError());
    }
    return serializeAsFileStandalone(*serializable, comment);
}

ErrorObject VXmlExporter::saveAsFileStandalone(const XmlSerializable& serializable, const std::filesystem::path& path,
                                               std::string_view comment) const {
    // Refused before the serializable runs, so a bad name costs no document.
    if (auto refused = FileName::refuseZeroCharacter(path)) return std::move(*refused);
    // Building the document is the serializable's business: its exceptions reach the caller.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    auto payload = producePayload(serializable, document);
    if (!payload) {
        return std::move(payload.error());
    }
    if (ErrorObject wrapped = wrapXmlForStandalone(document, *payload, comment); !wrapped.isNone()) {
        return wrapped;
    }
    // Only the writing is guarded. std::bad_alloc is caught first because it derives from
    // std::exception, and the second handler would otherwise take it.
    try {
        return writeDocument(document, path, options_.compact_xml);
    } catch (const std::bad_alloc&) {
        return ErrorObject(ErrorCodeEnum::OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}", e.what());
    }
}

ErrorObject VXmlExporter::saveAsFileStandalone(const std::shared_ptr<XmlSerializable>& serializable,
                                               const std::filesystem::path& path, std::string_view comment) const {
    if (!serializable) {
        return nullPointerError();
    }
    return saveAsFileStandalone(*serializable, path, comment);
}

ErrorObject VXmlExporter::wrapXmlForStandalone(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* payload,
                                               std::string_view comment) const {
    // Repeats the check of producePayload because this method is public and can be called with any
    // element. It precedes every insertion, which keeps a refused document unchanged.
    if (payload == nullptr || payload->GetDocument() != &document) {
        return missingPayloadError(payload);
    }
    document.InsertFirstChild(document.NewDeclaration(DECLARATION));
    // Root and payload share a name: a payload called dataset ends up as a dataset element inside
    // a dataset root, after the file information.
    tinyxml2::XMLElement* root = document.NewElement(payload->Name());
    document.InsertEndChild(root);

    const VorlanFileInfo info(payload->Name(), XmlFormatVersion::CURRENT, getCurrentTimeString(), options_.generator,
                              options_.generator_version, std::string(comment));
    // A serializer of its own receives the information element, which must be inserted before the
    // payload to come first under the root.
    XmlSerializer serializer{&document, nullptr};
    info.acceptSerializer(serializer);
    root->InsertEndChild(serializer.element);
    root->InsertEndChild(payload);
    // A default-made ErrorObject means success; the callers test for it with isNone().
    return ErrorObject{};
}

std::string VXmlExporter::getCurrentTimeString() {
    return currentLocalTimestamp();
}

}  // namespace VXml
