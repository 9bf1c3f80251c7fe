// What `vorlune render` costs as users run it, measured from outside on the
// built tool:
//  - peak resident memory for a 1-minute and a long input (48 kHz stereo,
//    16-bit), from the kernel's accounting of the finished child;
//  - a batch of files on 1 job and on 2 jobs, wall time side by side.
// usage: vorlune_render_bench PATH/TO/vorlune [--long-minutes N] [--dir DIR]
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
struct Run
{
    int status = -1;
    long peakKb = 0;
    double seconds = 0.0;
};

// Runs the tool with its output discarded; the child's peak RSS from wait4.
Run runTool(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return run;
    rusage usage {};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A stereo 16-bit WAV of noise bursts, written a second at a time.
void writeInput(const juce::File& file, int seconds)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> second(2, 48000);
    juce::Random random(1);
    for (int s = 0; s < seconds; ++s)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 48000; ++i)
                second.setSample(c, i, i < 12000 ? random.nextFloat() - 0.5f : 0.0f);
        writer->writeFromAudioSampleBuffer(second, 0, 48000);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vorlune_render_bench PATH/TO/vorlune [--long-minutes N] [--dir DIR]\n");
        return 2;
    }
    const std::string tool = argv[1];
    int longMinutes = 60;
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("vorlune-render-bench");
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--long-minutes")
            longMinutes = std::max(2, std::atoi(argv[i + 1]));
        else if (option == "--dir")
            dir = juce::File::getCurrentWorkingDirectory().getChildFile(argv[i + 1]);
    }
    dir.deleteRecursively();
    dir.createDirectory();
    const auto path
        = [&dir](const juce::String& name) { return dir.getChildFile(name).getFullPathName().toStdString(); };

    std::printf("peak memory of one render (48 kHz stereo 16-bit in, 32-bit float out, tail 1 s):\n");
    long firstKb = 0;
    for (const int minutes : { 1, longMinutes })
    {
        writeInput(dir.getChildFile("in.wav"), minutes * 60);
        const auto r = runTool({ tool, "render", path("in.wav"), path("out.wav"), "--tail", "1" });
        if (r.status != 0)
        {
            std::fprintf(stderr, "the render failed (%d)\n", r.status);
            return 1;
        }
        if (minutes == 1)
            firstKb = r.peakKb;
        std::printf("  %3d min: %7.1f MB peak resident (%+.1f MB against 1 min), %.1f s\n", minutes,
                    double(r.peakKb) / 1024.0, double(r.peakKb - firstKb) / 1024.0, r.seconds);
        dir.getChildFile("out.wav").deleteFile();
    }

    // Throughput: the same four 2-minute files on one job and on two.
    std::vector<std::string> inputs;
    for (int f = 0; f < 4; ++f)
    {
        const auto name = "batch-" + juce::String(f) + ".wav";
        writeInput(dir.getChildFile(name), 120);
        inputs.push_back(path(name));
    }
    std::printf("a batch of 4 files of 2 minutes:\n");
    double oneJob = 0.0;
    for (const int jobs : { 1, 2 })
    {
        std::vector<std::string> args { tool, "render" };
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const auto& a : { std::string("--out-dir"), path("wet"), std::string("--jobs"), std::to_string(jobs),
                               std::string("--tail"), std::string("1") })
            args.push_back(a);
        const auto r = runTool(args);
        if (r.status != 0)
        {
            std::fprintf(stderr, "the batch failed (%d)\n", r.status);
            return 1;
        }
        if (jobs == 1)
            oneJob = r.seconds;
        std::printf("  --jobs %d: %.2f s wall, %.2fx the throughput of one job\n", jobs, r.seconds, oneJob / r.seconds);
    }
    dir.deleteRecursively();
    return 0;
}
