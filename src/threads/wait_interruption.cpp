#include "threads/wait_interruption.hpp"

#include <utility>

namespace {

thread_local const WaitInterruption::Scope* innermost = nullptr;
// Set once the check of the innermost scope answered true.
thread_local const WaitInterruption::Scope* givenUpIn = nullptr;

}  // namespace

WaitInterruption::Scope::Scope(Check check) : check(std::move(check)), outer(innermost) {
    innermost = this;
}

WaitInterruption::Scope::~Scope() {
    if (givenUpIn == this) givenUpIn = nullptr;
    innermost = outer;
}

bool WaitInterruption::active() {
    return innermost != nullptr && innermost->check;
}

bool WaitInterruption::requested() {
    if (!active()) return false;
    if (givenUpIn == innermost) return true;
    if (!innermost->check()) return false;
    givenUpIn = innermost;
    return true;
}
