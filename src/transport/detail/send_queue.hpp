#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/abstract_link_ll_session.hpp"
#include "transport/detail/send_queue_budget.hpp"

// The texts of one connection that wait for the writer, in order, each with the key of the call it
// belongs to (empty for none). One lock guards it all: any thread queues and withdraws, the writer
// takes the front. A text the writer has taken is being written: from then on it counts as sent
// and cannot be withdrawn, and it holds its bytes of the budget until its write has ended. Taking
// and withdrawing under the same lock is what decides, for every text, which of the two came first.
class SendQueue {
public:
    using Outcome = AbstractLinkLlSession::SendOutcome;
    // Waiting texts, besides the one being written.
    static constexpr std::size_t DEFAULT_CAPACITY = 1024;

    explicit SendQueue(std::size_t capacity = DEFAULT_CAPACITY, std::size_t byteLimit = SendQueueBudget::DEFAULT_LIMIT)
        : capacity_(capacity), budget_(byteLimit) {}

    Outcome push(const std::string& text, std::string_view key);
    // The first waiting text, now being written; none while nothing waits.
    std::optional<std::string> takeFront();
    // The write of a text taken by takeFront has ended, whether it went out or failed.
    void writeEnded(const std::string& text);
    // Takes every waiting text of one of `keys` out, with its place and its bytes; a text being
    // written stays. How many were taken out.
    std::size_t withdraw(const std::vector<std::string>& keys);
    // Refuses every later text. What waits without a key is still handed to the writer; a keyed
    // text is taken out with its bytes, since its call waits for an answer that a closing
    // connection can no longer bring, and ends as failed: written now, it would act on the
    // workstation unobserved. How many were taken out.
    std::size_t close();
    bool closed() const;
    std::size_t waiting() const;

private:
    struct Waiting {
        std::string key;
        std::string text;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Waiting> waiting_;
    SendQueueBudget budget_;
    bool closed_ = false;
};
