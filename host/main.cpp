// vorla: the desktop player. Everything after the program name is the one
// path or URL of the movie to play, its arguments joined with single
// spaces; without one, a movie appended to the program itself plays.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/application.h"
#include "host/file_association.h"
#include "host/main_window.h"

namespace {

const char kHelp[] =
    "usage: vorla [FILE | URL]\n"
    "       vorla --help | --version | --register | --unregister\n"
    "\n"
    "Plays a VXM movie in a window: FILE is a path (absolute or relative to the\n"
    "current directory), URL an http://, https://, ftp:// or file:// URL (it\n"
    "plays while it downloads). Everything after the program name\n"
    "is taken as the one name, its words joined with single spaces, so a name\n"
    "with spaces needs no quotes. Without a name, a movie appended to the\n"
    "program itself (a projector) plays, else the window stays empty; a file\n"
    "can be dropped on the window.\n"
    "\n"
    "The File, View, Control and Help menus open, close and zoom the movie,\n"
    "switch full screen and quality, play, rewind and step it, and make a\n"
    "projector (the program with the movie inside, which plays it when\n"
    "started). A right click opens a shorter menu of the same commands, or\n"
    "over an input field the menu that cuts, copies and pastes.\n"
    "\n"
    "Keys: Control+O open, Control+W close, Control+Q quit, Control+A show\n"
    "the whole stage, Control+F full screen, Control+H high quality,\n"
    "Control+R rewind, Escape leave full screen and stop, Alt+/ about.\n"
    "Keys the movie does not use itself: Enter plays or stops, Home shows the\n"
    "whole stage, Left and Right step back and forward one frame.\n"
    "A click in an input field of the movie (or Tab) lets you type into it;\n"
    "Control+X, Control+C and Control+V cut, copy and paste through the\n"
    "desktop clipboard.\n"
    "\n"
    "Sound plays through SDL2, so through whatever sound server the desktop\n"
    "runs. Where no sound output can be opened, one line on stderr says so and\n"
    "the movie plays on without sound.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "  --register    make this program the desktop's player of .vxm and .pnd\n"
    "                files (done at every start too, except in a projector):\n"
    "                a desktop entry, a MIME type and an icon under\n"
    "                $XDG_DATA_HOME (~/.local/share); extensions and an icon\n"
    "                that another program holds are left alone\n"
    "  --unregister  remove what --register wrote\n"
    "\n"
    "environment:\n"
    "  VORLA_AUDIO=null  play without sound output (and without the line)\n";

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; i++) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    if (commandLine == "--help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (commandLine == "--version") {
        std::printf("vorla %s\n", VORLA_VERSION);
        return 0;
    }

    if (commandLine == "--register" || commandLine == "--unregister")
        return vorla::host::RegistrationCommand(commandLine == "--unregister");

    QApplication qt(argc, argv);
    // The sound output is chosen once, before the player that plays
    // through it is made.
    std::string note;
    const vorla::AudioDeviceProcs& audio =
        vorla::host::ChooseAudioDevice(std::getenv("VORLA_AUDIO"), note);
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    int exitCode = 0;
    {
        vorla::host::Application app(vorla::PlatformServices{&vorla::RealClock(), &audio});
        {
            vorla::host::SoundSystem sound(app.player);
            vorla::host::MainWindow window(app);
            window.Start(commandLine, "/proc/self/exe");
            window.show();
            // A projector given a movie on its command line plays that one
            // outside projector mode, yet it is still a projector file: the
            // association never names a program that carries a movie, as
            // --register refuses too.
            const std::string program = vorla::host::RunningProgramPath();
            if (!app.projector && !vorla::host::CarriesMovie(program))
                vorla::host::RegisterFileTypes(vorla::host::XdgPlacesFromEnvironment(), program);
            exitCode = qt.exec();
            // The window goes first (its loads stop), then the sound system,
            // then the application.
        }
    }
    return exitCode;
}
