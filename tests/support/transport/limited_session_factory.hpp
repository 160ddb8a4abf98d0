#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/link_ll_session.hpp"
#include "transport/link_ll_session_factory.hpp"

// Makes a client session's low-level sessions with the time limits a test needs (a silence limit
// of seconds rather than a minute, say), and the longest text message it reads, for every connect
// and reconnect alike.
template <class Session = PlainLinkLlSession>
class LimitedSessionFactory : public LinkLlSessionAbstractFactory {
public:
    LimitedSessionFactory(std::string_view host, std::string_view port, unsigned flags, const LinkLlTimeLimits& limits)
        : host_(host), port_(port), flags_(flags), limits_(limits) {}

    AbstractLinkLlSession* createSession() override {
        auto* session = new Session(host_, port_, flags_, "", "");
        session->setTimeLimitsForTesting(limits_);
        if (textMessageLimit_) session->textMessageLimit = *textMessageLimit_;
        return session;
    }
    void disposeSession(AbstractLinkLlSession* session) override { delete session; }

    LimitedSessionFactory& withTextMessageLimit(std::uint64_t limit) {
        textMessageLimit_ = limit;
        return *this;
    }

private:
    std::string host_;
    std::string port_;
    unsigned flags_;
    LinkLlTimeLimits limits_;
    std::optional<std::uint64_t> textMessageLimit_;
};
