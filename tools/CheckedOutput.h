// The render's output file: JUCE's file stream, with every failure to write
// it remembered (a full disk, a quota, an I/O error), the last flush's too,
// which JUCE's writers make in their destructors where no error can be
// returned, and which JUCE's stream itself takes as done when the system
// wrote only part of it. The render's thread.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace vorlune::cli
{
class CheckedFileOutput final : public juce::OutputStream
{
public:
    // `failed` is set, and stays set, on any failure; it outlives the stream,
    // which the format writer owns and deletes.
    CheckedFileOutput(const juce::File& fileIn, std::shared_ptr<std::atomic<bool>> failedIn)
        : file(fileIn), inner(fileIn), failed(std::move(failedIn))
    {
        if (inner.failedToOpen())
            failed->store(true);
    }

    ~CheckedFileOutput() override
    {
        // Everything written so far reaches the file, and the file holds as
        // many bytes as were written.
        inner.flush();
        if (inner.getStatus().failed() || file.getSize() < end)
            failed->store(true);
    }

    bool openedOk() const noexcept { return inner.openedOk(); }
    juce::Result getStatus() const noexcept { return inner.getStatus(); }

    bool write(const void* data, size_t bytes) override { return note(inner.write(data, bytes)); }
    bool writeRepeatedByte(juce::uint8 byte, size_t count) override
    {
        return note(inner.writeRepeatedByte(byte, count));
    }
    bool setPosition(juce::int64 position) override { return note(inner.setPosition(position)); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    void flush() override
    {
        inner.flush();
        note(inner.getStatus().wasOk());
    }

private:
    bool note(bool ok)
    {
        end = std::max(end, inner.getPosition());
        if (! ok)
            failed->store(true);
        return ok;
    }

    const juce::File file;
    juce::FileOutputStream inner;
    std::shared_ptr<std::atomic<bool>> failed;
    juce::int64 end = 0; // the furthest byte written
};
} // namespace vorlune::cli
