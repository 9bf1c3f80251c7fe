/* The C++ runtime linked into the shipped binaries was built against glibc
 * 2.36, and its std::random_device calls arc4random, which glibc gained in
 * 2.36. This definition is bound inside each binary and hidden from
 * everything outside it, so the binaries also run on glibc 2.35 (Ubuntu
 * 22.04 among others). It draws from the kernel as glibc's own does:
 * getrandom, or /dev/urandom where the kernel predates getrandom; with
 * neither, it stops the program, as glibc's does. Any thread. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

static int fromDevice(void* out, size_t size)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = read(fd, (char*) out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    close(fd);
    return done == size;
}

__attribute__((visibility("hidden"))) uint32_t arc4random(void)
{
    uint32_t value;
    for (;;)
    {
        ssize_t n = getrandom(&value, sizeof value, 0);
        if (n == (ssize_t) sizeof value)
            return value;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOSYS && fromDevice(&value, sizeof value))
            return value;
        abort();
    }
}
