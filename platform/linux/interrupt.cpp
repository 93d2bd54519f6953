#include "platform/linux/interrupt.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace platform {

namespace {

std::atomic<int> requested{0};
bool clearOnExit = false;
static_assert(std::atomic<int>::is_always_lock_free); // read and written in a signal handler

void OnSignal(int signal) {
    int none = 0;
    if (requested.compare_exchange_strong(none, signal))
        return;
    // The second: end now, by the signal, as an uncaught one would.
    if (clearOnExit) {
        static const char clear[] = "\r\033[K";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, clear, sizeof clear - 1);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

void CatchInterrupts(bool clearLine) {
    clearOnExit = clearLine;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking wait returns to look at the request
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Interrupted() {
    return requested.load();
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

std::string InterruptedWords() {
    return std::string("interrupted (") + SignalName(Interrupted()) + ")";
}

bool EndWithParent() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == parent && parent != 1;
}

} // namespace platform
