#pragma once

// The same files in real programs on a real X server: Xvfb with a window manager, key presses
// through XTEST (xdotool), and what each program costs as seen from outside: the CPU time of
// its process and of the X server, the time until both are idle, and peak memory.

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace e2e {
class Desktop;
}

namespace bench {

// A program measured on the X server.
struct XProgram {
    QString name;
    QString executable;
    QStringList arguments; // before the file
    // Corvalen takes no file on its command line: it starts empty and the file comes through
    // its Open dialog. The others get the file as their argument.
    bool opensThroughDialog = false;
};

// The peers: the Debian packages the benchmark installs with --peers.
std::vector<XProgram> peerPrograms();
XProgram corvalenProgram(const QString &executable);
// The plain QPlainTextEdit in a maximized window of its own (corvalen_plain_window), the file
// as its argument.
XProgram plainProgram(const QString &executable);

struct XPlan {
    int keys = 100;            // typed characters in each typing figure
    int keyDelayMs = 25;       // between two keys
    double limitSeconds = 120; // for a start or an open to become idle
    bool cpuPerKey = true;     // the typing figures: CPU per key through xdotool
    // Key to screen: keys timed at each place by corvalen_key_to_screen, 0 skips it.
    int screenKeys = 200;
    QString keyToScreenTool;
};

class XBench {
public:
    XBench();
    ~XBench();
    // Starts Xvfb (1280 × 800) and openbox, which maximizes every window it maps.
    bool start();
    QString error() const { return error_; }
    QString screen() const;
    // What a program started on this server gets: its display, private folders, and the
    // same locale and accessibility setting as the measured programs.
    QProcessEnvironment environment() const;

    // Starts the program empty, then with the file (through its dialog or as its argument),
    // types at the end and at the start, and reports the figures.
    QJsonObject measure(const XProgram &program, const QString &file, const XPlan &plan);

private:
    std::unique_ptr<e2e::Desktop> desktop_;
    QString error_;
};

} // namespace bench
