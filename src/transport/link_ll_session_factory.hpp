#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "transport/abstract_link_ll_session.hpp"

// Makes a fresh low-level session for every connect of a client session.
class LinkLlSessionAbstractFactory {
public:
    virtual ~LinkLlSessionAbstractFactory() = default;
    // A new session the caller owns until it hands it back; null only when none could be made.
    virtual AbstractLinkLlSession* createSession() = 0;
    // Deletes a session made by createSession; a null pointer is ignored.
    virtual void disposeSession(AbstractLinkLlSession* session) = 0;
};

// Holds the connection parameters and builds `Session`s from them; the two instances are over the
// TLS and the plain LinkLlSession (transport/link_ll_session.hpp).
template <class Session>
class LinkLlSessionFactory : public LinkLlSessionAbstractFactory {
public:
    LinkLlSessionFactory(std::string_view host, std::string_view port, unsigned int flags, std::string_view user,
                         std::string_view password)
        : host(host), port(port), flags(flags), user(user), password(password) {}

    AbstractLinkLlSession* createSession() override { return new Session(host, port, flags, user, password); }
    void disposeSession(AbstractLinkLlSession* session) override { delete session; }

    std::string host;
    std::string port;
    std::uint32_t flags;
    std::string user;
    std::string password;
};

// The factory a client session needs for its flags: over TLS sessions when they contain USE_SSL,
// over plain ones otherwise. Spares the caller the stream types.
std::unique_ptr<LinkLlSessionAbstractFactory> makeLinkLlSessionFactory(std::string_view host, std::string_view port,
                                                                       unsigned int flags, std::string_view user,
                                                                       std::string_view password);
