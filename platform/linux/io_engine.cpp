#include "platform/linux/io_engine.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

int OpenForDirectReads(const std::string& path, int& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    // errno is copied at once, before another call can change it; 0 marks success.
    error = fd < 0 ? errno : 0;
    return fd;
}

void CloseDrive(int fd) {
    // A negative descriptor is accepted, so the result of a failed open can be passed as it is.
    if (fd >= 0)
        close(fd);
}

// Goes from the cheap checks to the costly steps, and each failure after the open closes the
// descriptor, which also removes the file since it has no name. On success the caller owns the
// descriptor.
int MakeTestFile(const std::string& dir, long long bytes, std::string& why, bool& inMemory) {
    inMemory = false;
    struct statvfs room {};
    if (statvfs(dir.c_str(), &room) != 0) {
        why = dir + ": " + std::strerror(errno);
        return -1;
    }
    // What makes no test file, said before the room: a folder it may not write in.
    struct statfs kind {};
    if (room.f_flag & ST_RDONLY) {
        why = dir + ": a read-only file system";
        return -1;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        why = dir + ": no write access (" + std::strerror(errno) + ")";
        return -1;
    }
    if (statfs(dir.c_str(), &kind) == 0 && kind.f_type == RAMFS_MAGIC) {
        why = dir + ": a ramfs, whose files take the machine's memory without a limit: no test "
                    "file is made there";
        return -1;
    }
    // f_bavail leaves out the blocks kept for root, and it counts in units of f_frsize, not
    // f_bsize.
    const long long available = (long long)room.f_bavail * (long long)room.f_frsize;
    // 64 MiB stay free beyond the file: a file of 1024 MiB needs 1088 MiB available.
    if (available < bytes + (64ll << 20)) {
        why = dir + ": " + std::to_string(available >> 20) + " MiB free, the test file needs " +
              std::to_string(bytes >> 20) + " MiB and 64 MiB to spare (--storage-size)";
        return -1;
    }
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_DIRECT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        why = dir + ": " +
              (error == EINVAL || error == EOPNOTSUPP || error == EISDIR
                   ? std::string("its file system makes no unnamed file with direct I/O (as "
                                 "tmpfs before Linux 6.6)")
                   : std::string(std::strerror(error)));
        return -1;
    }
    // Asked of the open file itself rather than of the folder's path.
    inMemory =
        fstatfs(fd, &kind) == 0 && (kind.f_type == TMPFS_MAGIC || kind.f_type == RAMFS_MAGIC);
    // Its blocks, then data in them: reads of blocks never written come from no device.
    if (const int error = posix_fallocate(fd, 0, off_t(bytes)); error != 0) {
        why = dir + ": no room for the test file: " + std::strerror(error);
        close(fd);
        return -1;
    }
    void* chunk = nullptr;
    // Direct I/O needs an aligned buffer as well as aligned offsets and lengths, so malloc would
    // not do.
    if (posix_memalign(&chunk, 4096, 1u << 20) != 0) {
        why = "no memory for the test file's data";
        close(fd);
        return -1;
    }
    // The start value must not be 0, since these shifts and xors turn 0 into 0 for ever. It is
    // fixed, so each run writes the same data.
    unsigned long long x = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < (1u << 20) / 8; ++i) { // bytes that do not compress
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        static_cast<unsigned long long*>(chunk)[i] = x;
    }
    for (long long at = 0; at < bytes; at += 1 << 20) {
        // The last piece may be shorter: 2.5 MiB go as 1, 1 and 0.5 MiB. Its length falls under
        // the alignment rule of direct I/O too, so `bytes` should be a multiple of the device's
        // block size.
        const std::size_t n = std::size_t(std::min<long long>(1 << 20, bytes - at));
        if (pwrite(fd, chunk, n, off_t(at)) != ssize_t(n)) {
            why = dir + ": the test file could not be written: " + std::strerror(errno);
            std::free(chunk);
            close(fd);
            return -1;
        }
    }
    std::free(chunk);
    // Has the data written out before the caller starts measuring, so that this work does not fall
    // into the measured time.
    fdatasync(fd);
    return fd;
}

std::uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

namespace {

class UringEngine : public IoEngine {
public:
    UringEngine(int fd, unsigned depth) : m_fd(fd), m_depth(depth), m_started(depth) {}
    ~UringEngine() override {
        if (m_ready)
            io_uring_queue_exit(&m_ring);
    }
    int Open() {
        // One thread submits and reaps, so completions wait for its next reap (no interrupt
        // of the thread per completion), as an I/O tester's ring is set up; kernels that know
        // fewer of these flags get fewer.
        const unsigned tries[] = {IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER |
                                      IORING_SETUP_DEFER_TASKRUN,
                                  IORING_SETUP_COOP_TASKRUN, 0};
        int error = -EINVAL;
        for (unsigned flags : tries) {
            io_uring_params params{};
            params.flags = flags;
            error = io_uring_queue_init_params(m_depth, &m_ring, &params);
            if (error != -EINVAL)
                break;
        }
        m_ready = error == 0;
        for (unsigned i = 0; i < m_depth; ++i)
            m_free.push_back(i);
        return error;
    }
    const char* Name() const override { return "io_uring"; }
    bool Queue(bool write, void* buffer, std::size_t bytes, long long offset,
               std::uint64_t tag) override {
        if (m_free.empty())
            return false;
        // Each I/O goes to the kernel on its own, as soon as the next is asked for: handed over
        // together, a device's requests are dispatched as one plugged batch, and on a loop or
        // virtio device the queue then ran 15 % short of an I/O tester's at RND4K Q32.
        if (m_queued != kNone && !SubmitQueued())
            return false;
        io_uring_sqe* sqe = io_uring_get_sqe(&m_ring);
        if (!sqe)
            return false;
        const unsigned slot = m_free.back();
        m_free.pop_back();
        if (write)
            io_uring_prep_write(sqe, m_fd, buffer, unsigned(bytes), std::uint64_t(offset));
        else
            io_uring_prep_read(sqe, m_fd, buffer, unsigned(bytes), std::uint64_t(offset));
        m_started[slot] = {tag, 0};
        io_uring_sqe_set_data64(sqe, slot);
        m_queued = slot;
        return true;
    }
    void Submit() override {
        if (m_queued != kNone)
            SubmitQueued();
    }
    int Reap(IoCompletion* out, int max) override {
        if (m_error < 0)
            return m_error;
        if (m_inFlight == 0 || max < 1)
            return 0;
        io_uring_cqe* cqe = nullptr;
        int error;
        while ((error = io_uring_wait_cqe(&m_ring, &cqe)) == -EINTR) {
        }
        if (error < 0)
            return error;
        int n = 0;
        const std::uint64_t now = MonotonicNs();
        while (n < max && io_uring_peek_cqe(&m_ring, &cqe) == 0 && cqe) {
            const unsigned slot = unsigned(io_uring_cqe_get_data64(cqe));
            out[n++] = {m_started[slot].tag, cqe->res, m_started[slot].startNs, now};
            io_uring_cqe_seen(&m_ring, cqe);
            m_free.push_back(slot);
            --m_inFlight;
        }
        return n;
    }
    unsigned InFlight() const override { return m_inFlight; }

private:
    // The I/O queued and not yet handed over, stamped as it goes. The same call takes in the
    // completions the kernel has ready, without waiting: the ring defers them to this thread,
    // and taken in only at a wait they came back in bursts, each burst's I/Os then handed over
    // again one after another (RND4K Q4 ran 9 % short of an I/O tester's, which does the same
    // as this). False when the kernel refused it: its slot is free again, and the next wait
    // says why.
    bool SubmitQueued() {
        m_started[m_queued].startNs = MonotonicNs();
        const int submitted = io_uring_submit_and_get_events(&m_ring);
        if (submitted < 0) {
            m_error = submitted;
            m_free.push_back(m_queued);
        } else {
            m_inFlight += unsigned(submitted);
        }
        m_queued = kNone;
        return submitted >= 0;
    }

    struct Started {
        std::uint64_t tag, startNs;
    };
    int m_fd;
    unsigned m_depth;
    io_uring m_ring{};
    bool m_ready = false;
    std::vector<Started> m_started;
    std::vector<unsigned> m_free;
    static constexpr unsigned kNone = ~0u;
    unsigned m_queued = kNone; // the slot of the I/O not yet handed over, or kNone
    unsigned m_inFlight = 0;
    int m_error = 0; // -errno of a submission the kernel refused
};

// One read at a time, each done when Submit returns: a read's latency is its own, and the
// number in flight never passes 1 whatever the depth asked.
class PsyncEngine : public IoEngine {
public:
    PsyncEngine(int fd, unsigned depth) : m_fd(fd), m_depth(depth) {}
    const char* Name() const override { return "psync"; }
    bool Queue(bool write, void* buffer, std::size_t bytes, long long offset,
               std::uint64_t tag) override {
        // Results not yet reaped count against the depth too, as they still take up room in
        // m_done.
        if (m_queued.size() + m_done.size() >= m_depth)
            return false;
        m_queued.push_back({write, buffer, bytes, offset, tag});
        return true;
    }
    void Submit() override {
        for (const Queued& q : m_queued) {
            const std::uint64_t start = MonotonicNs();
            ssize_t got;
            while ((got = q.write ? pwrite(m_fd, q.buffer, q.bytes, off_t(q.offset))
                                  : pread(m_fd, q.buffer, q.bytes, off_t(q.offset))) < 0 &&
                   errno == EINTR) {
            }
            // Braces are evaluated left to right, so errno is read before the clock call could
            // change it.
            m_done.push_back({q.tag, got < 0 ? -errno : got, start, MonotonicNs()});
        }
        m_queued.clear();
    }
    // Has nothing to wait for, since Submit finished the work; gives results in the order they
    // were queued.
    int Reap(IoCompletion* out, int max) override {
        int n = 0;
        while (n < max && !m_done.empty()) {
            out[n++] = m_done.front();
            m_done.erase(m_done.begin());
        }
        return n;
    }
    // Counts requests queued but not yet submitted, which the io_uring engine leaves out.
    unsigned InFlight() const override { return unsigned(m_queued.size() + m_done.size()); }

private:
    struct Queued {
        bool write;
        void* buffer;
        std::size_t bytes;
        long long offset;
        std::uint64_t tag;
    };
    int m_fd;
    unsigned m_depth;
    std::vector<Queued> m_queued;
    std::vector<IoCompletion> m_done;
};

} // namespace

std::unique_ptr<IoEngine> OpenPsyncEngine(int fd, unsigned depth) {
    return std::make_unique<PsyncEngine>(fd, depth);
}

namespace {
std::atomic<IoEngines*> installedEngines{nullptr};
} // namespace

IoEngines* InstallIoEngines(IoEngines* engines) {
    return installedEngines.exchange(engines);
}

std::unique_ptr<IoEngine> OpenIoEngine(int fd, unsigned depth, std::string& refused) {
    refused.clear();
    if (IoEngines* engines = installedEngines.load())
        return engines->Open(fd, depth, refused);
    auto ring = std::make_unique<UringEngine>(fd, depth);
    if (const int error = ring->Open(); error < 0) {
        refused = std::string("io_uring refused: ") + std::strerror(-error);
        return OpenPsyncEngine(fd, depth);
    }
    return ring;
}

} // namespace platform
