// Nothing throws across a host's C interface: an exception that would
// escape a call (memory exhausted, a framework's own failure) becomes that
// call's refusal in the format's terms instead of ending the host.
#pragma once

#include <utility>

namespace vorlune::hosting
{
template <typename Result, typename Call>
Result guarded(Result refusal, Call&& call) noexcept
{
    try
    {
        return std::forward<Call>(call)();
    }
    catch (...)
    {
        return refusal;
    }
}

template <typename Call>
void guarded(Call&& call) noexcept
{
    try
    {
        std::forward<Call>(call)();
    }
    catch (...)
    {
    }
}
} // namespace vorlune::hosting
