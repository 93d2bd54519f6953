// An independent program doing the disk test's timed work the plain way: eight times open,
// one direct read of 1 MiB, close, at the sectors the test reads. Prints the seconds the
// eight took, so that starting this process is not counted. Shares no code with Kinetra.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_reads DEVICE START-SECTOR\n");
        return 2;
    }
    const long start = std::atol(argv[2]);
    void* buffer = nullptr;
    if (posix_memalign(&buffer, 4096, (1 << 20) + 8192) != 0)
        return 1;
    // Direct reads cover whole logical blocks: the device's own size, asked before timing.
    long block = 512;
    if (const int fd = open(argv[1], O_RDONLY); fd >= 0) {
        int logical = 0;
        if (ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 512)
            block = logical;
        close(fd);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 8; ++k) {
        const off_t first = off_t(512) * (start + 2048 * k + 1);
        const off_t offset = first / block * block;
        const size_t bytes = size_t((first + (1 << 20) + block - 1) / block * block - offset);
        const int fd = open(argv[1], O_RDONLY | O_DIRECT);
        if (fd < 0 || pread(fd, buffer, bytes, offset) != ssize_t(bytes))
            return 1;
        close(fd);
    }
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.9f\n", std::chrono::duration<double>(t1 - t0).count());
    free(buffer);
    return 0;
}
