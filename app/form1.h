#pragma once

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "rotation/countdown.h"
#include "store/pagelist.h"
#include "store/pageoptions.h"
#include "store/runsettings.h"
#include "store/schedule.h"

class DataGrid;
class MovieButton;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class Recordset;
class SysTray;
class Timer;
class WebBrowser;
class Form2;
class Form3;
class Form4;
class Override;
class Presentation;
class ScreenKeeper;
class SyncRun;

// The main window: the page list, the browser, the countdown and the buttons.
// Its handlers live with their subsystem: start-up, window states, tray and
// buttons in app/, the rotation and run control in rotation/, the deletion
// in editing/.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Controls.
    DataGrid* DataGrid1;
    WebBrowser* WebBrowser1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11;
    MovieButton *ShockwaveFlash0, *ShockwaveFlash1, *ShockwaveFlash2, *ShockwaveFlash3, *ShockwaveFlash4,
        *ShockwaveFlash5, *ShockwaveFlash6, *ShockwaveFlash7, *ShockwaveFlash8;
    QLineEdit* Text1;  // the focus box that re-arms the movie buttons
    QPushButton *Command7, *Command8;
    Timer *Timer1, *Timer2;
    SysTray* cSysTray1;
    QMenu* mnuTray;
    QAction *mnuTrayRestore, *mnuTrayQuit;

    std::array<MovieButton*, 9> movieButtons() const;

    // The page list the grid shows and the rotation walks (rs1, firstid,
    // lastid), and the run settings (rs2, the INI start page).
    PageList pages;
    RunSettings settings;
    // Binds the grid to the page list, showing the addresses only.
    void showPageList();

    // Rotation state.
    QString tmid;  // the key of the page on view
    std::int16_t clickcount = 0;
    std::int16_t interval = 0;
    Countdown countdown;
    std::int16_t stopcount = 0;
    QString pageurl;
    // The page over the whole screen (F11, --fullscreen, Presentation=fullscreen).
    Presentation* presentation = nullptr;
    // The address shown over the rotation while it is held (app/override.h).
    Override* overridePage = nullptr;
    bool overrideOn() const;
    // Keeps the screen on while the rotation runs (Timer1 ticking), and
    // only then.
    ScreenKeeper* screenKeeper = nullptr;
    // The group's run when this screen cuts in step with its group
    // (Sync=on, app/syncrun.h); null otherwise. It has the run control.
    SyncRun* sync = nullptr;

    // Tells the browser which page comes next and how many seconds are left
    // of the one on screen (it decides itself when to prepare it); never
    // fails (a failing step is skipped).
    void announceNext();
    // Tells the browser the switching time and how many pages there are.
    void tellPageTime();

    // The pages' own options, by id, as the list has them: read at load and
    // again with the list when another program changed it.
    QHash<qint64, pageoptions::Options> pageOptions;
    void readPageOptions();
    // The options of the page at `row` of rs1 (none set when it has none).
    pageoptions::Options optionsAt(int row);
    // Why the page at `row` is not played here (its groups leave this
    // screen out), the grid's note on it; empty when it is played here.
    QString notForThisScreen(int row);
    // The countdown's seconds for the page at `row`: its own, else the
    // switching time.
    int secondsAt(int row);
    // When each page of rs1 is on on this screen, made again when the rows
    // or the options changed (the pages' own zooms told to the browser with
    // it). A page for other screens' groups is never on.
    const schedule::ListSchedule& pageSchedule();
    // Group in zentrova.ini, read when the first schedule is made.
    std::optional<QString> screenGroup;
    // The machine's clock as the rotation reads it; a test sets its own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Moves rs1 to the next page that is on now, as Next does (a wrap over
    // the last page counts a pass) and shows it; `fromCurrent`: the current
    // page itself when it is on. False when no page is on (nothing moved).
    bool advanceToNextOn(bool fromCurrent);
    // No page of the list is on: the card says when the next comes on, the
    // countdown rests at 00:00:00 and each tick of Timer1 looks again.
    bool nothingOn() const { return m_nothingOn; }
    // While nothing is on: when the first page comes on (invalid: none ever
    // will).
    QDateTime nextComesOn() const { return m_nextComesOn; }
    // The display is let sleep while nothing is on (ScreenOff=on) until
    // this long before the next page comes on.
    static constexpr int kWakeBeforeMs = 5000;
    // Whether the display is let sleep now: ScreenOff=on, nothing on while
    // the run goes on, and the next page further off than kWakeBeforeMs.
    bool displaySleeps();

    // The list and the settings read again when another program changed the
    // file (zentrovactl, a second copy), keeping the page on view current;
    // called at each switch, before the next page is chosen. True when the
    // page to show next is current already (the first page, after the first
    // page was removed while it was on view).
    bool takeOutsideChanges();
    qint64 seenDataVersion = -1;

    // Start-up and window states.
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    // Shows the window as the load left it: on screen, or minimised (into the
    // tray where there is one).
    void showAfterLoad();

    // Tray.
    void cSysTray1_MouseDown();
    void cSysTray1_DblClick();
    void mnuTrayRestore_Click();
    void mnuTrayQuit_Click();
    void trayLost();

    // Buttons.
    void ShockwaveFlash1_Activate();  // Start
    void ShockwaveFlash2_Activate();  // Stop
    void ShockwaveFlash3_Activate();  // Add
    void ShockwaveFlash4_Activate();  // Modify
    void ShockwaveFlash5_Activate();  // Delete
    void ShockwaveFlash6_Activate();  // Preferences
    void ShockwaveFlash7_Activate();  // Help
    void ShockwaveFlash8_Activate();  // Exit

    // Rotation and run control.
    void Timer1_Tick();
    void Command7_Click();
    void Timer2_Tick();
    void DataGrid1_Click();
    void DataGrid1_KeyPress(int& keyAscii);
    void DataGrid1_RowColChange(int lastRow, int lastCol);
    // While the countdown runs: one second off, shown, and `timer` on again.
    // False once it reads 00:00:00.
    bool countOneSecond(Timer* timer);

    // Dialogs, one instance each; null while closed.
    QPointer<Form2> form2;
    QPointer<Form3> form3;
    QPointer<Form4> form4;
    Form2& showForm2();
    Form3& showForm3();
    Form4& showForm4();
    // Closes the dialogs that are open (they go with the main window).
    void closeDialogs();

    // The help program in pic/.
    static QString helpProgram();

    void setLabel5(const QString& text);

    // The run lines, each written the one way the handlers write it.
    // Label2: the page-count line.
    void showCountLine();
    // Label5: the countdown.
    void showCountdown();
    // Label8, Label9 and Label11: the cycle number, the switching time and
    // the mode, as rs2 holds them. The manual mode reads "manual" as the
    // window loads and "Manual" once the settings were changed.
    enum class ModeText { Load, Changed };
    void showSettingLines(ModeText manual);

    // Where the run stands. Derived from the timers and Stop's toggle, so
    // that every handler that switches Timer1 (Start, Stop, a click in the
    // list, the dialogs) is followed without telling it.
    enum class RunState {
        Starting,  // the automatic-start countdown runs (Timer2)
        Waiting,   // for Start: in manual mode after that countdown, after a click in the list, while a
                   // dialog holds the run
        Running,   // Timer1 counts the page's time down
        Paused,    // by Stop: Stop again resumes
        Ended,     // the passes are done and the notice was shown
    };
    RunState runState() const;

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class SyncRun;
    void centreOnScreen();
    QTimer* m_trayPress;  // a press on the icon waiting for a double-click
    bool m_unloaded = false;
    bool m_inRowChange = false;
    bool m_runEnded = false;  // the last countdown ended the run; no tick since
    // The page now current gets its time: the countdown from its seconds,
    // Timer1 on, the browser told what comes next.
    void beginPageTime();
    void enterNothingOn();
    void showNothingOnCard();
    void restWhileNothingOn();
    bool m_nothingOn = false;
    bool m_screenOff = false;  // ScreenOff=on
    // Nothing was on from the run's first page: when one comes on, the
    // current page is looked at first.
    bool m_restFromCurrent = false;
    QDateTime m_nextComesOn;
    // The schedule made for these rows (rs1's generation) and options.
    schedule::ListSchedule m_schedule;
    quint64 m_scheduleRows = 0;
    quint64 m_scheduleOptions = 0;
    quint64 m_optionsRead = 0;
    const Recordset* m_scheduleOf = nullptr;
    int m_shortestOwn = -1;  // the shortest of the pages' own seconds; -1 when none has them
    bool m_anyOwnLead = false;
};

// Windows reach the main window directly, as they always have.
Form1* mainForm();
void setMainForm(Form1* f);
