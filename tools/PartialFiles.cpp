#include "PartialFiles.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace vorlune::cli::partial
{
namespace
{
// As many as the tool's most jobs at once.
constexpr int kPlaces = 256;

// Fixed storage: the signal handler may neither allocate nor lock.
struct Place
{
    std::atomic<int> state { 0 }; // 0 free, 1 being filled, 2 holds a path
    char path[PATH_MAX] {};
};
std::array<Place, kPlaces> places;

extern "C" void onInterruption(int signal)
{
    for (auto& place : places)
        if (place.state.load(std::memory_order_acquire) == 2)
            ::unlink(place.path);
    // Then end as the signal would have ended the tool.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

void removeOnInterruption()
{
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, onInterruption);
}

int add(const std::string& path) noexcept
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kPlaces; ++i)
    {
        int expected = 0;
        if (places[size_t(i)].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        {
            std::memcpy(places[size_t(i)].path, path.c_str(), path.size() + 1);
            places[size_t(i)].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void forget(int ticket) noexcept
{
    if (ticket >= 0 && ticket < kPlaces)
        places[size_t(ticket)].state.store(0, std::memory_order_release);
}
} // namespace vorlune::cli::partial
