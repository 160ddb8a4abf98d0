/*
 * Texts join the back of the queue and leave through the writer at the front, by withdrawal or at
 * closing. Admission reserves a text's bytes in the budget. They are released by writeEnded for a
 * text the writer took, and by the removal itself for one still waiting.
 */
#include "transport/detail/send_queue.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

SendQueue::Outcome SendQueue::push(const std::string& text, std::string_view key) {
    std::lock_guard lock(mutex_);
    if (closed_) return Outcome::CLOSED;
    if (waiting_.size() >= capacity_) return Outcome::TOO_MANY_WAITING;
    // Reserved last, so a text refused for closing or for the count leaves no bytes held.
    if (!budget_.reserve(SendQueueBudget::costOf(text))) return Outcome::TOO_MANY_BYTES;
    waiting_.push_back(Waiting{std::string(key), text});
    return Outcome::QUEUED;
}

std::optional<std::string> SendQueue::takeFront() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    std::string text = std::move(waiting_.front().text);
    waiting_.pop_front();
    return text;
}

// Needs the text unaltered since takeFront, because the cost is recomputed from its length: 10
// characters give back 11 plus sizeof(std::string). The budget is atomic, so no lock is taken.
void SendQueue::writeEnded(const std::string& text) {
    budget_.release(SendQueueBudget::costOf(text));
}

std::size_t SendQueue::withdraw(const std::vector<std::string>& keys) {
    if (keys.empty()) return 0;
    // A cancel may name every call of a busy session, against a full queue.
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    // Sorted before locking, which keeps push and takeFront from waiting on it.
    std::sort(sorted.begin(), sorted.end());
    std::lock_guard lock(mutex_);
    const auto withdrawn = [&](const Waiting& w) {
        if (w.key.empty() || !std::binary_search(sorted.begin(), sorted.end(), std::string_view(w.key))) return false;
        budget_.release(SendQueueBudget::costOf(w.text));
        return true;
    };
    return static_cast<std::size_t>(std::erase_if(waiting_, withdrawn));
}

std::size_t SendQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    return static_cast<std::size_t>(std::erase_if(waiting_, [&](const Waiting& w) {
        if (w.key.empty()) return false;
        budget_.release(SendQueueBudget::costOf(w.text));
        return true;
    }));
}

bool SendQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t SendQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}
