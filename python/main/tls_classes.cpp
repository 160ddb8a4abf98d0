/*
 * Gives Python views of a server's certificate and of the outcome of its check, and a settings
 * object that a script fills itself. Both report types are read-only and have no Python
 * constructor, so C++ code has to create them; a result hands out its certificates without copying
 * them. The settings object travels the other way, is built from keyword arguments and stays
 * writable. The pybind11 stl header has to be visible here, because the conversion of string
 * vectors to and from Python lists is instantiated in this file.
 */
#include "main/tls_classes.hpp"

#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "transport/tls_certificate_info.hpp"
#include "transport/tls_configuration.hpp"
#include "transport/tls_verification_result.hpp"

namespace py = pybind11;

namespace vorlan_python {

void registerTlsClasses(py::module_& m) {
    // Without py::init a call to the class from Python raises a TypeError, and assigning to one of
    // its attributes raises an AttributeError.
    py::class_<TlsCertificateInfo>(m, "TlsCertificateInfo")
        .def_readonly("subject_dn", &TlsCertificateInfo::subject_dn)
        .def_readonly("issuer_dn", &TlsCertificateInfo::issuer_dn)
        .def_readonly("common_name", &TlsCertificateInfo::common_name)
        .def_readonly("valid_from", &TlsCertificateInfo::valid_from)
        .def_readonly("valid_until", &TlsCertificateInfo::valid_until)
        .def_readonly("is_expired", &TlsCertificateInfo::is_expired)
        .def_readonly("serial_number", &TlsCertificateInfo::serial_number)
        .def_readonly("sha256_fingerprint", &TlsCertificateInfo::sha256_fingerprint)
        .def_readonly("public_key_type", &TlsCertificateInfo::public_key_type)
        .def_readonly("public_key_bits", &TlsCertificateInfo::public_key_bits)
        .def_readonly("sans", &TlsCertificateInfo::sans)
        .def_readonly("pem_string", &TlsCertificateInfo::pem_string);

    // The chain has its own getter that takes the Python object instead of the C++ struct, since
    // that object is needed as the parent of the certificates handed out. A list changed by the
    // script leaves the result unchanged, because the next read builds another one.
    py::class_<TlsVerificationResult>(m, "TlsVerificationResult")
        .def_readonly("trusted_by_system", &TlsVerificationResult::trusted_by_system)
        .def_readonly("error_depth", &TlsVerificationResult::error_depth)
        .def_readonly("openssl_error_code", &TlsVerificationResult::openssl_error_code)
        .def_readonly("error_message", &TlsVerificationResult::error_message)
        .def_property_readonly(
            "chain",
            [](py::object self) {
                // A new list of views: each certificate keeps the result it belongs to alive.
                const auto& result = self.cast<const TlsVerificationResult&>();
                py::list chain;
                // The loop variable must stay a reference: the address of a by-value copy would
                // dangle as soon as the iteration ends, while the address of an element holds as
                // long as the result and its chain do.
                for (const TlsCertificateInfo& certificate : result.chain) {
                    chain.append(py::cast(&certificate, py::return_value_policy::reference_internal, self));
                }
                return chain;
            },
            "The certificates of the verified chain, the server's first.");

    // Reading one of the list attributes converts the vector to a new Python list, so appending to
    // `config.trusted_ca_files` changes just that copy. A script has to assign a whole list for
    // the C++ side to see it.
    py::class_<TlsConfiguration>(m, "TlsConfiguration")
        .def(py::init([](std::vector<std::string> caFiles, std::vector<std::string> caCertificates,
                         std::vector<std::string> fingerprints, std::string hostname) {
                 // The values are matched to the struct's members by position. The first three
                 // have the same type, so swapping two of them, here or in the struct, still
                 // compiles and puts file paths where PEM text or fingerprints belong.
                 return TlsConfiguration{std::move(caFiles), std::move(caCertificates), std::move(fingerprints),
                                         std::move(hostname)};
             }),
             py::arg("trusted_ca_files") = std::vector<std::string>{},
             py::arg("trusted_ca_certificates") = std::vector<std::string>{},
             py::arg("trusted_cert_fingerprints") = std::vector<std::string>{},
             py::arg("certificate_hostname") = std::string{},
             "All TLS trust and validation parameters of a connection; pass it to\n"
             ":meth:`VorlanLink.ssl_set_tls_configuration` before connecting with ``USE_SSL``.\n\n"
             ":param trusted_ca_files: paths of CA certificates in PEM form, loaded from disk\n"
             ":param trusted_ca_certificates: CA certificates as PEM text held in memory; each entry may hold\n"
             "    a bundle of several concatenated certificates\n"
             ":param trusted_cert_fingerprints: SHA-256 allow-list (uppercase hexadecimal pairs separated by\n"
             "    colons); a server certificate whose fingerprint matches is trusted unconditionally,\n"
             "    overriding chain and host-name validation\n"
             ":param certificate_hostname: the host name the server certificate is validated against instead\n"
             "    of the connection host; takes effect only under ``SSL_VERIFY_CUSTOM_HOSTNAME``\n")
        .def_readwrite("trusted_ca_files", &TlsConfiguration::trusted_ca_files)
        .def_readwrite("trusted_ca_certificates", &TlsConfiguration::trusted_ca_certificates)
        .def_readwrite("trusted_cert_fingerprints", &TlsConfiguration::trusted_cert_fingerprints)
        .def_readwrite("certificate_hostname", &TlsConfiguration::certificate_hostname);
}

}  // namespace vorlan_python
