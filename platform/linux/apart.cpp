#include "platform/linux/apart.h"

#include "platform/linux/interrupt.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace platform {

std::string RunApart(const std::function<void(void* shared)>& work, std::size_t bytes, void* out) {
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return std::string("no memory to share: ") + std::strerror(errno);
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        munmap(shared, bytes);
        return std::string("no process for it: ") + std::strerror(error);
    }
    if (child == 0) {
        // Ends with the program that asked for it, however that ends (a kill of it alone).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // it ended before the line above
            _exit(1);
        // The first the kernel kills when memory runs out: the work, not the program.
        if (FILE* score = std::fopen("/proc/self/oom_score_adj", "w")) {
            std::fputs("1000", score);
            std::fclose(score);
        }
        work(shared);
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    bool stopped = false;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        if (Interrupted() && !stopped) {
            // Asked to stop: the work ends now, unfinished.
            kill(child, SIGKILL);
            stopped = true;
        }
    std::string why;
    if (stopped)
        why = InterruptedWords();
    else if (WIFSIGNALED(status))
        why = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
              strsignal(WTERMSIG(status)) + ")";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        why = "ended with status " + std::to_string(WEXITSTATUS(status));
    else
        std::memcpy(out, shared, bytes);
    munmap(shared, bytes);
    return why;
}

} // namespace platform
