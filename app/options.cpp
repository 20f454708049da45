/*
 * Parses the command line with a local QCommandLineParser and yields either an exit status or
 * filled options. Errors are settled first, then --help, then --version, and only a line that
 * passes all of them changes `out`. The process is not ended here: the caller acts on the status.
 */
#include "app/options.h"

#include <QCommandLineParser>
#include <cstdio>

namespace options {

std::optional<int> read(const QStringList& arguments, Options& out) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption fullscreen(
        QStringLiteral("fullscreen"),
        QStringLiteral("Shows the page over the whole screen (F11 or Esc returns to the window)."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(fullscreen);
    // Qt's own options, taken by the application object (and named here so
    // that the command line can be read before it exists).
    for (const char* name : {"platform", "display", "style", "stylesheet", "platformtheme", "qwindowgeometry",
                             "qwindowtitle", "qwindowicon", "session", "plugin"}) {
        // The value name makes the option take an argument. Without it, "offscreen" in "-platform
        // offscreen" would be left over as a positional argument and refused below.
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    // These take no value; with one, "-sync --fullscreen" would lose its second option.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qt(QString::fromLatin1(name));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    // Reads "-platform" as one long name, where Qt's default would take it as the short options p,
    // l, a and so on. It also makes -fullscreen work like --fullscreen.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // parse() reports a failure to its caller, while process() would end the program by itself. An
    // unknown option ends with 2 even beside --help.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "zentrova: %s\nTry 'zentrova --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zentrova: unexpected argument '%s'\nTry 'zentrova --help'.\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(help)) {
        // Written out here: the parser's own help text needs an application
        // object, and --help answers without a display.
        std::printf(
            "Usage: zentrova [options]\n"
            "Shows a list of web pages one after another, each for its switching time.\n"
            "The list and the run settings are in pic/fre.dll beside the program; further\n"
            "settings in zentrova.ini beside it (StartPage, Preload, PreloadWhile,\n"
            "FreshViewEvery, LoadTimeout, Presentation, Screen, Overlay, Zoom,\n"
            "KeepLogins, ScreenOff; see README).\n"
            "\n"
            "Options:\n"
            "  --fullscreen   Shows the page over the whole screen from the start\n"
            "                 (F11 toggles it, Esc returns to the window).\n"
            "  -h, --help     Shows this help and ends.\n"
            "  -v, --version  Shows the version and ends.\n"
            "Qt's own options (-platform, -display ...) are taken too.\n");
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zentrova %s\n", ZENTROVA_VERSION);
        return 0;
    }
    // Reached only when the program goes on; with a status returned, `out` keeps what the caller
    // put in it.
    out.fullscreen = parser.isSet(fullscreen);
    return std::nullopt;
}

}  // namespace options
