#pragma once

#include <string>
#include <string_view>

#include "transport/link_ll_session.hpp"
#include "transport/link_ll_session_factory.hpp"

// Makes a client session's low-level sessions with the time limits a test needs (a silence limit
// of seconds rather than a minute, say), for every connect and reconnect alike.
template <class Session = PlainLinkLlSession>
class LimitedSessionFactory : public LinkLlSessionAbstractFactory {
public:
    LimitedSessionFactory(std::string_view host, std::string_view port, unsigned flags, const LinkLlTimeLimits& limits)
        : host_(host), port_(port), flags_(flags), limits_(limits) {}

    AbstractLinkLlSession* createSession() override {
        auto* session = new Session(host_, port_, flags_, "", "");
        session->setTimeLimitsForTesting(limits_);
        return session;
    }
    void disposeSession(AbstractLinkLlSession* session) override { delete session; }

private:
    std::string host_;
    std::string port_;
    unsigned flags_;
    LinkLlTimeLimits limits_;
};
