// vorlune: render audio through the plug-in, describe it, or take pictures of
// its editor, without a DAW.
#include "Cli.h"

#include "VorluneBuildSettings.h"

#include <iostream>

namespace
{
// The stream is the caller's choice, so the same text can be the answer to a request or part of an
// error.
void usage(std::ostream& out)
{
    out << "usage: vorlune <command> [options]\n"
           "\n"
           "  render IN OUT [--preset NAME] [--set ID=VALUE ...] [--block N] [--tail SECONDS]\n"
           "                [--tail-max SECONDS] [--rate HZ] [--strict]\n"
           "  render IN... --out-dir DIR [--jobs N] [options as above]\n"
           "      process audio files through Vorlune as a host would; --strict fails\n"
           "      on a truncated input (after rendering what it holds)\n"
           "  info\n"
           "      name, version, formats, parameters, factory presets, and where the plug-ins are\n"
           "      installed\n"
           "  snapshot OUT.png [--width N] [--set ID=VALUE ...] [--safe] [--advanced] [--credits]\n"
           "                   [--hover KIND[:INDEX]] [--pressed KIND[:INDEX]] [--link-hover] [--time SECONDS]\n"
           "      draw the editor to a PNG\n"
           "  demo DIR\n"
           "      make example renders, an impulse response, its plot and editor pictures in DIR\n"
           "  --help, --version\n"
           "      this text (also after any command), the version\n";
}
} // namespace

// Exit status: 0 for success or requested help, 2 when no known command is given, 1 when a command
// throws Error, otherwise whatever the command returns.
int main(int argc, char** argv)
{
    // Must outlive every command below, since they create JUCE processors and may need its message
    // manager.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        // With no arguments the text goes to stderr with status 2; asked for, it goes to stdout
        // and can be piped.
        usage(args.isEmpty() ? std::cerr : std::cout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args[0] == "--version")
    {
        std::cout << "vorlune " << vorlune::build::version << "\n";
        return 0;
    }

    const juce::String command = args[0];
    // Commands get only what follows their name: "render a.wav b.wav" leaves two positional
    // arguments, which render takes as IN OUT; with the name still there it would count three and
    // refuse.
    args.remove(0);
    // Help is asked for the same way after any command.
    if (args.contains("--help") || args.contains("-h"))
    {
        usage(std::cout);
        return 0;
    }
    try
    {
        if (command == "render")
            return vorlune::cli::render(args);
        if (command == "info")
            return vorlune::cli::info(args);
        if (command == "snapshot")
            return vorlune::cli::snapshot(args);
        if (command == "demo")
            return vorlune::cli::demo(args);
        std::cerr << "vorlune: unknown command '" << command << "'\n";
        usage(std::cerr);
        return 2;
    }
    catch (const vorlune::cli::Error& e)
    {
        // A bad option ends here too, with status 1 rather than 2. Errors of single files in a
        // render don't arrive: its workers report them and render returns 1.
        std::cerr << "vorlune " << command << ": " << e.what() << "\n";
        return 1;
    }
}
