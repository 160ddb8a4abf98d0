#include "threads/wait_interruption.hpp"

#include <utility>

namespace {

thread_local WaitInterruption::Scope* innermost = nullptr;

}  // namespace

WaitInterruption::Scope::Scope(Check check) : check(std::move(check)), outer(innermost) {
    innermost = this;
}

WaitInterruption::Scope::~Scope() {
    innermost = outer;
}

bool WaitInterruption::active() {
    return innermost != nullptr && innermost->check;
}

bool WaitInterruption::requested() {
    if (!active()) return false;
    if (innermost->givenUp) return true;
    if (!innermost->check()) return false;
    innermost->givenUp = true;
    return true;
}
