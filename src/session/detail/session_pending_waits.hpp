#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

// The blocking waits of a session that no request or job entry ends (waiting for a job started
// earlier, a download's wait for its slot): each registers what a cancellation calls, and removes
// it on every way out. A cancellation takes them all at once and calls each once; what registers
// meanwhile stays.
template <class Reason>
class SessionPendingWaits {
public:
    using Operation = std::shared_ptr<std::function<void(Reason)>>;

    void add(const Operation& operation) {
        std::lock_guard lock(mutex);
        operations.insert(operation);
    }
    void remove(const Operation& operation) {
        std::lock_guard lock(mutex);
        operations.erase(operation);
    }
    std::set<Operation> takeAll() {
        std::set<Operation> taken;
        std::lock_guard lock(mutex);
        taken.swap(operations);
        return taken;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex);
        return operations.size();
    }

private:
    mutable std::mutex mutex;
    std::set<Operation> operations;
};
