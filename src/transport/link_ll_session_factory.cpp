/*
 * Turns a run-time flag into a compile-time stream type, behind a factory that opens no connection
 * itself.
 */
#include "transport/link_ll_session_factory.hpp"

#include "transport/link_ll_session.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

// The factory copies the texts, so the views need only outlive this call.
std::unique_ptr<LinkLlSessionAbstractFactory> makeLinkLlSessionFactory(std::string_view host, std::string_view port,
                                                                       unsigned int flags, std::string_view user,
                                                                       std::string_view password) {
    // Other bits don't affect this choice but still reach each session.
    if ((flags & VorlanLinkConnectionFlags::USE_SSL) != 0) {
        return std::make_unique<LinkLlSessionFactory<TlsLinkLlSession>>(host, port, flags, user, password);
    }
    return std::make_unique<LinkLlSessionFactory<PlainLinkLlSession>>(host, port, flags, user, password);
}
