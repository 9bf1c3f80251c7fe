// The files a render is writing before it renames them into place: an
// interruption (Ctrl-C, SIGTERM, SIGHUP) removes them all before the tool
// ends, so that nothing half-written is left beside the outputs.
#pragma once

#include <string>

namespace vorlune::cli::partial
{
// Once, before any render starts: the signals' handlers.
void removeOnInterruption();

// Any thread: a file now being written, and the ticket to forget it by once
// it is renamed or removed. The ticket is -1 when every place is taken (more
// files at once than the tool runs jobs): that file is then not removed.
int add(const std::string& path) noexcept;
void forget(int ticket) noexcept;
} // namespace vorlune::cli::partial
