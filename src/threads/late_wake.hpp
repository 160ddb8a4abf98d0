#pragma once

#include <algorithm>
#include <chrono>

// The steady clock goes on while the process does not run: stopped (Ctrl-Z, a debugger's
// breakpoint, a frozen cgroup) or on a machine that was suspended. What arrived meanwhile waits in
// the kernel's buffers when the process runs again, and the thread whose time limit ran out may
// well wake before the thread that reads it. So a time limit does not take every wake at or past
// its moment for its end: a wake that comes far later than its wait was set for shows that the
// process could not run, and it first leaves the process a short allowance to read what waits.
// Only a wake on time concludes that nothing came.
//
// A late wake is evidence of a stop that ended just now: a stop that ends within an allowance of a
// limit's end, or after it, earns the limit one allowance (a stop early in a long limit needs
// none), and a limit ends once the process has run for one allowance without being stopped again,
// or once it has been given MOST_CATCH_UPS allowances: a process held stopped most of the time (a
// freezer that lets it run for less than an allowance between stops) still ends its waits.
class LateWake {
public:
    using Clock = std::chrono::steady_clock;

    // How much later than its moment a wake may come and still count as on time: a loaded machine
    // delays a wake by milliseconds, a stopped process by as long as it was stopped.
    static constexpr std::chrono::milliseconds TOLERANCE{1000};
    // What a late wake leaves the process to read what arrived while it was stopped: far more than
    // a running process takes to work off what a socket's buffers hold.
    static constexpr std::chrono::milliseconds CATCH_UP{1000};
    // How many allowances one time limit gets at most, however often its process is stopped.
    static constexpr unsigned MOST_CATCH_UPS = 8;

    // The moment a wait set at `setAt` for `due` should wake: a wait set for a moment already past
    // wakes at once, and is late only if it wakes much later than that.
    static Clock::time_point wakeMoment(Clock::time_point due, Clock::time_point setAt) { return std::max(due, setAt); }

    // True when a wait that should have woken at `moment` woke at `now` far later.
    static bool late(Clock::time_point moment, Clock::time_point now) { return now - moment > TOLERANCE; }

    // For a wait meant to wake at `moment` that woke at `now`, on a limit that ends at `deadline`:
    // true when the wake came late and its allowance reaches past `deadline`, which is then moved
    // on to the allowance's end. `counted` is `now` in the limit's own time, in which `deadline` is
    // given (the steady clock's, or the time in which a reader could read: ReadingTime). A late
    // wake whose allowance would end before the deadline stretches nothing and costs nothing: a
    // stop early in a long limit leaves its allowances to the stop that comes across its end.
    // `granted` counts the allowances this limit has had; once it reaches MOST_CATCH_UPS, a late
    // wake concludes as well.
    static bool catchUp(Clock::time_point moment, Clock::time_point now, Clock::time_point counted,
                        Clock::time_point& deadline, unsigned& granted) {
        if (!late(moment, now) || granted >= MOST_CATCH_UPS) return false;
        const Clock::time_point allowed = counted + CATCH_UP;
        if (allowed <= deadline) return false;
        ++granted;
        deadline = allowed;
        return true;
    }
    // The same for a limit in the steady clock's time.
    static bool catchUp(Clock::time_point moment, Clock::time_point now, Clock::time_point& deadline,
                        unsigned& granted) {
        return catchUp(moment, now, now, deadline, granted);
    }
};
