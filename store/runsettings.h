#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>

class Connection;
class Recordset;

// The run settings, named once: the operation mode, the cycle number (passes
// over the list) and the switching time (seconds per page) in the settings
// record of table biao3, and the start page from zentrova.ini. The main
// window owns one; the rotation and the preferences dialog read and write
// through it. Every step throws DbError on failure.
class RunSettings : public QObject {
    Q_OBJECT
public:
    explicit RunSettings(QObject* parent = nullptr) : QObject(parent) {}

    // The settings record's columns.
    static constexpr const char* kMode = "zd1";           // 0 automatic, anything else (Null too) manual
    static constexpr const char* kCycleNumber = "zd2";    // passes over the list
    static constexpr const char* kSwitchingTime = "zd3";  // seconds per page

    // The settings record set, created (unopened) when first referenced.
    Recordset* rs2 = nullptr;
    Recordset& RS2();

    // Load: opens rs2 over table biao3.
    void open(Connection& conn);
    // Load: the record has the three columns and is there; otherwise a
    // DbError that says which.
    void requireUsable() const;

    // A setting as stored, and as its text (Null as the empty text).
    QVariant value(const char* column);
    QString text(const char* column);

    // The numbers as the run uses them: 16-bit, as they always were. Throws
    // for Null, text that is no number or a value outside -32768..32767.
    std::int16_t cycleNumber();
    std::int16_t switchingTime();
    // True for automatic mode: a stored 0 (the number or its text).
    bool automatic();
    static bool isAutomatic(const QVariant& mode);

    // Writes one setting to the file. When the write fails the staged value is
    // dropped again, so rs2 keeps what the file holds.
    void write(const char* column, const QVariant& value);

    // The start page address: StartPage in zentrova.ini beside the program
    // (an address, or a file path, absolute or relative to the program
    // folder), else the welcome page in pic/.
    static QString startPage();
    // Database in zentrova.ini: a PostgreSQL connection URI for a list kept
    // on a server; empty (the default) for the program folder's file.
    static QString database();
    // LocalFiles in zentrova.ini: the folder (absolute, or relative to the
    // program folder) that a list kept on a server may show files from;
    // empty (the default): none. A file list's own files are always shown.
    static QString localFiles();
    // Preload in zentrova.ini: how many seconds before a page's time is up
    // the next page is prepared out of sight; 0 navigates in place at the
    // switch. Default 3; a value that is not a whole number 0..3600 takes it.
    static int preloadSeconds();
    // PreloadWhile in zentrova.ini: what the screen shows while the next page
    // is prepared. live (the default): the page on screen runs on until the
    // cut, and the next page is prepared in a second view under it. still:
    // the page on screen stands as its last picture while the next page
    // loads in its place, from as long before the cut as that page took to
    // draw at its last turn (the lead at most): one page at a time, so about
    // the processor time of a page loaded in place (FreshViewEvery below).
    // Any other value is live.
    static bool preloadStill();
    // FreshViewEvery in zentrova.ini, with PreloadWhile=still: every this
    // many pages the next page loads in a fresh view (a renderer of its
    // own) under the picture, the others in place; 0 loads all in place.
    // A renderer that loads page after page keeps what their heaps grew
    // to. Default 4; a value that is not a whole number 0..100000 takes it.
    static int freshViewEvery();
    // LoadTimeout in zentrova.ini: how many seconds a page may take to load
    // before it is stopped and its card shown. Default 30; a value that is
    // not a whole number 1..3600 takes it.
    static int loadTimeoutSeconds();
    // KeepLogins in zentrova.ini: true keeps the pages' cookies and storage
    // in the user's data folder across restarts; default false (nothing of
    // the pages is written anywhere).
    static bool keepLogins();
    // Zoom in zentrova.ini: the zoom factor of every page, 0.25..5; default 1.
    static double zoom();
    // Presentation=fullscreen in zentrova.ini: the page over the whole screen
    // from the start; anything else (the default): the designed window.
    static bool fullscreen();
    // Screen in zentrova.ini: the screen of the full-screen page, by the name
    // Qt gives it or by its index; empty (the default) for the primary one.
    static QString screen();
    // Overlay in zentrova.ini: the countdown and page count over the
    // full-screen page; on by default, "off" takes it away.
    static bool overlay();
    // ScreenOff in zentrova.ini: "on" lets the display sleep while no page
    // of the list is on (the pages' hours); off by default.
    static bool screenOff();
    // Name in zentrova.ini: this screen's name among the screens of a list
    // on a server (unique there); empty when not set, and the heartbeat
    // takes the host's name.
    static QString name();
    // Group in zentrova.ini: the screens' group this screen is in, for the
    // pages' groups option; empty (the default): none, and the screen plays
    // only the pages without groups.
    static QString group();
    // Sync in zentrova.ini: "on" makes the screens of the Group (a list on
    // a server) follow one run, cutting together; off by default.
    static bool sync();
    // Metrics in zentrova.ini: where the running program serves its metrics
    // (app/metrics.h), as written: "127.0.0.1:9431", "[::1]:9431"; empty
    // (the default): nowhere.
    static QString metrics();
};
