/*
 * Reads standard input byte by byte up to a line end, with a terminal's echo off meanwhile and its
 * saved settings put back afterwards.
 */
#include "ctl/secretline.h"

#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>

QString readSecretLine(const char* prompt) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    // End of input ends the line too, so the result may be empty.
    for (int c; (c = std::getchar()) != EOF && c != '\n';) line += char(c);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}
