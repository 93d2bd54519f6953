// Preloaded into a program under test (LD_PRELOAD) to change what the system gives it, as the
// environment asks:
//   KINETRA_PRELOAD_LOCALE=1: the environment's locale is set before main, as a library the
//     program loads might do, and standard error says which decimal point that gave;
//   KINETRA_PRELOAD_NO_TMPFILE=1: open() refuses O_TMPFILE (EOPNOTSUPP), as file systems
//     without unnamed files do;
//   KINETRA_PRELOAD_NO_AFFINITY=1: sched_setaffinity() refuses (EPERM), as a system-call filter
//     does;
//   KINETRA_PRELOAD_NO_MEMORY_FACTS=1: /proc/meminfo and the cgroups' memory files cannot be
//     read (fopen, as the C++ streams open them), as where the program cannot know its limit;
//   KINETRA_PRELOAD_NO_IO_URING=1: liburing cannot set up a ring (EPERM), as a container's
//     system-call filter refuses io_uring;
//   KINETRA_PRELOAD_SLOWER=S (0 < S <= 1): the monotonic clock runs 1/S times as fast, so that
//     every timed run lasts 1/S times as long and every figure is S times what the machine
//     makes: a machine exactly S times as fast, with this one's noise (perf/gate_aa.sh).
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>

namespace {

bool Asked(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

__attribute__((constructor)) void UseTheEnvironmentsLocale() {
    if (Asked("KINETRA_PRELOAD_LOCALE") && std::setlocale(LC_ALL, ""))
        std::fprintf(stderr, "preload: decimal point '%s'\n", std::localeconv()->decimal_point);
}

using OpenFunction = int (*)(const char*, int, ...);

int Open(const char* symbol, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && Asked("KINETRA_PRELOAD_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static OpenFunction next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, symbol));
    return next(path, flags, mode);
}

} // namespace

// open() and open64() take their mode only with O_CREAT or O_TMPFILE.
#define KINETRA_FORWARD_OPEN(symbol)                                                               \
    extern "C" int symbol(const char* path, int flags, ...) {                                      \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode =                                                                        \
            (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;      \
        va_end(args);                                                                              \
        return Open(#symbol, path, flags, mode);                                                   \
    }

KINETRA_FORWARD_OPEN(open)
KINETRA_FORWARD_OPEN(open64)

extern "C" int sched_setaffinity(pid_t pid, size_t bytes, const cpu_set_t* mask) {
    if (Asked("KINETRA_PRELOAD_NO_AFFINITY")) {
        errno = EPERM;
        return -1;
    }
    using Function = int (*)(pid_t, size_t, const cpu_set_t*);
    static Function next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "sched_setaffinity"));
    return next(pid, bytes, mask);
}

using FopenFunction = FILE* (*)(const char*, const char*);

FILE* Fopen(const char* symbol, const char* path, const char* mode) {
    if (Asked("KINETRA_PRELOAD_NO_MEMORY_FACTS") && path &&
        (std::strcmp(path, "/proc/meminfo") == 0 || std::strstr(path, "/memory."))) {
        errno = ENOENT;
        return nullptr;
    }
    const auto next = reinterpret_cast<FopenFunction>(dlsym(RTLD_NEXT, symbol));
    return next(path, mode);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    return Fopen("fopen", path, mode);
}
extern "C" FILE* fopen64(const char* path, const char* mode) {
    return Fopen("fopen64", path, mode);
}

struct io_uring;
extern "C" int io_uring_queue_init(unsigned entries, struct io_uring* ring, unsigned flags) {
    if (Asked("KINETRA_PRELOAD_NO_IO_URING"))
        return -EPERM;
    using Init = int (*)(unsigned, struct io_uring*, unsigned);
    static Init next = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "io_uring_queue_init"));
    return next(entries, ring, flags);
}
struct io_uring_params;
extern "C" int io_uring_queue_init_params(unsigned entries, struct io_uring* ring,
                                          struct io_uring_params* params) {
    if (Asked("KINETRA_PRELOAD_NO_IO_URING"))
        return -EPERM;
    using Init = int (*)(unsigned, struct io_uring*, struct io_uring_params*);
    static Init next = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "io_uring_queue_init_params"));
    return next(entries, ring, params);
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* at) {
    using Function = int (*)(clockid_t, struct timespec*);
    static Function next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "clock_gettime"));
    static const long double stretch = [] {
        const char* value = std::getenv("KINETRA_PRELOAD_SLOWER");
        const double s = value ? std::atof(value) : 0;
        return s > 0 && s <= 1 ? 1.0L / s : 1.0L;
    }();
    const int result = next(clock, at);
    if (result != 0 || stretch == 1.0L ||
        (clock != CLOCK_MONOTONIC && clock != CLOCK_MONOTONIC_RAW))
        return result;
    // The time since boot stretched: every process the same way, so their clocks agree.
    const long double seconds = (at->tv_sec + at->tv_nsec * 1e-9L) * stretch;
    at->tv_sec = time_t(seconds);
    at->tv_nsec = long((seconds - (long double)at->tv_sec) * 1e9L);
    return result;
}
