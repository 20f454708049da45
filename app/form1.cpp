#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>

#include "app/form5.h"
#include "app/override.h"
#include "app/presentation.h"
#include "app/startuptrace.h"
#include "store/progfolder.h"
#include "store/recordset.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/screenkeeper.h"
#include "ui/skin.h"
#include "ui/systray.h"
#include "ui/timer.h"
#include "ui/twips.h"
#include "ui/webbrowser.h"

static QPointer<Form1>& mainFormRef() {
    static QPointer<Form1> f;
    return f;
}
Form1* mainForm() {
    return mainFormRef();
}
void setMainForm(Form1* f) {
    mainFormRef() = f;
}

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect r, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    skin::styleLabel(l, colour);
    return l;
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    skin::setWindow(this, QStringLiteral("Zentrova"), 14985, 11505, skin::mainPicture());

    DataGrid1 = new DataGrid(this);
    DataGrid1->setObjectName("DataGrid1");
    DataGrid1->setGeometry(twips::rect(120, 120, 3015, 10290));
    DataGrid1->setFont(skin::font(QStringLiteral("宋体"), 9));

    using skin::lightYellow;
    using skin::white;
    Label3 = label(this, "Label3", "Cycle number", twips::rect(3480, 120, 1215, 255), white);
    Label8 = label(this, "Label8", "3", twips::rect(4800, 120, 495, 255), lightYellow);
    Label4 = label(this, "Label4", "Switching Time(second)", twips::rect(3480, 480, 2175, 255), white);
    Label9 = label(this, "Label9", "5", twips::rect(5760, 480, 495, 255), lightYellow);
    Label10 = label(this, "Label10", "Operation Mode", twips::rect(3480, 840, 1575, 255), white);
    Label11 = label(this, "Label11", "3", twips::rect(5040, 840, 855, 255), lightYellow);
    Label5 = label(this, "Label5", "", twips::rect(3480, 1200, 3495, 495), lightYellow);
    Label5->setFont(skin::font(QStringLiteral("Times New Roman"), 12));
    Label2 = label(this, "Label2", "Label1", twips::rect(3480, 1680, 3735, 255), white);
    Label1 = label(this, "Label1", "Label1", twips::rect(3360, 10440, 9855, 375), white);
    Label6 = label(this, "Label6", "", twips::rect(8640, 10680, 735, 375), white);
    Label7 = label(this, "Label7", "Label7", twips::rect(11640, 10440, 1455, 255), white);
    skin::hideControl(Label6);
    skin::hideControl(Label7);

    const std::array<std::pair<const char*, QRect>, 9> buttons{{
        {"Login our homepage", twips::rect(7110, 0, 7875, 870)},
        {"Start", twips::rect(7920, 1020, 750, 750)},
        {"Stop", twips::rect(8777, 1020, 750, 750)},
        {"Add", twips::rect(9634, 1020, 750, 750)},
        {"Modify", twips::rect(10491, 1020, 750, 750)},
        {"Delete", twips::rect(11348, 1020, 750, 750)},
        {"Preferences", twips::rect(12205, 1020, 750, 750)},
        {"Help", twips::rect(13062, 1020, 750, 750)},
        {"Exit", twips::rect(13920, 1020, 750, 750)},
    }};
    std::array<MovieButton*, 9> b{};
    for (int i = 0; i < 9; ++i) {
        b[i] = new MovieButton(QString::fromUtf8(buttons[i].first), this);
        b[i]->setObjectName(QStringLiteral("ShockwaveFlash%1").arg(i));
        b[i]->setGeometry(buttons[i].second);
    }
    ShockwaveFlash0 = b[0], ShockwaveFlash1 = b[1], ShockwaveFlash2 = b[2], ShockwaveFlash3 = b[3];
    ShockwaveFlash4 = b[4], ShockwaveFlash5 = b[5], ShockwaveFlash6 = b[6], ShockwaveFlash7 = b[7];
    ShockwaveFlash8 = b[8];

    WebBrowser1 = new WebBrowser(this);
    WebBrowser1->setObjectName("WebBrowser1");
    WebBrowser1->setGeometry(twips::rect(3490, 2160, 11200, 8080));
    // The line under the browser names what is on screen: the page sent, the
    // page's own address when it went elsewhere, or the card's address.
    connect(WebBrowser1, &WebBrowser::shownChanged, Label1, &QLabel::setText);

    // The focus box lies inside the browser's rectangle; above it, so that a
    // click can reach it too.
    Text1 = new QLineEdit(QStringLiteral("Text1"), this);
    Text1->setObjectName("Text1");
    Text1->setGeometry(twips::rect(11280, 8160, 180, 270));
    Text1->raise();

    Command8 = new QPushButton(QStringLiteral("Command8"), this);
    Command8->setObjectName("Command8");
    Command8->setGeometry(twips::rect(9360, 11040, 975, 375));
    skin::hideControl(Command8);
    Command7 = new QPushButton(QStringLiteral("Next"), this);
    Command7->setObjectName("Command7");
    Command7->setGeometry(twips::rect(10440, 11040, 735, 375));
    skin::hideControl(Command7);

    Timer1 = new Timer(this);
    Timer1->setObjectName("Timer1");
    Timer2 = new Timer(this);
    Timer2->setObjectName("Timer2");

    cSysTray1 = new SysTray(this);
    cSysTray1->setObjectName("cSysTray1");
    cSysTray1->setTrayTip(QStringLiteral("Zentrova"));
    cSysTray1->setTrayIcon(skin::programIcon());
    mnuTray = new QMenu(QStringLiteral("Popup"), this);
    mnuTray->setObjectName("mnuTray");
    mnuTrayRestore = mnuTray->addAction(QStringLiteral("Restore(&R)"));
    mnuTrayRestore->setObjectName("mnuTrayRestore");
    mnuTrayQuit = mnuTray->addAction(QStringLiteral("Quit(&Q)"));
    mnuTrayQuit->setObjectName("mnuTrayQuit");

    // A press on the icon opens the menu once the time for a double-click is
    // over: a menu opened at the first press of a double-click would take the
    // second press for itself, and the double-click would never arrive.
    m_trayPress = new QTimer(this);
    m_trayPress->setSingleShot(true);
    m_trayPress->setInterval(QApplication::doubleClickInterval());

    // Tab order: browser, grid, banner, Stop .. Exit, Start, focus box. The
    // browser takes part through its page (or itself while it has none);
    // without a focus policy of its own Qt would leave it out of the order.
    WebBrowser1->setFocusPolicy(Qt::StrongFocus);
    QWidget* order[] = {WebBrowser1,     DataGrid1,       ShockwaveFlash0, ShockwaveFlash2,
                        ShockwaveFlash3, ShockwaveFlash4, ShockwaveFlash5, ShockwaveFlash6,
                        ShockwaveFlash7, ShockwaveFlash8, ShockwaveFlash1, Text1};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    // Wiring. Handlers without a guard of their own report a failure and end
    // the program; the timers and the row change guard each step themselves.
    auto unguarded = [this](const char* name, void (Form1::*h)()) {
        return [this, name, h] { guard::unguarded(QString::fromLatin1(name), [this, h] { (this->*h)(); }); };
    };
    connect(ShockwaveFlash1, &MovieButton::Activate, this,
            unguarded("Start", &Form1::ShockwaveFlash1_Activate));
    connect(ShockwaveFlash2, &MovieButton::Activate, this,
            unguarded("Stop", &Form1::ShockwaveFlash2_Activate));
    connect(ShockwaveFlash3, &MovieButton::Activate, this,
            unguarded("Add", &Form1::ShockwaveFlash3_Activate));
    connect(ShockwaveFlash4, &MovieButton::Activate, this,
            unguarded("Modify", &Form1::ShockwaveFlash4_Activate));
    // Delete reports its own failures and goes on.
    connect(ShockwaveFlash5, &MovieButton::Activate, this, [this] { ShockwaveFlash5_Activate(); });
    connect(ShockwaveFlash6, &MovieButton::Activate, this,
            unguarded("Preferences", &Form1::ShockwaveFlash6_Activate));
    connect(ShockwaveFlash7, &MovieButton::Activate, this,
            unguarded("Help", &Form1::ShockwaveFlash7_Activate));
    connect(ShockwaveFlash8, &MovieButton::Activate, this, [this] { ShockwaveFlash8_Activate(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Timer1, &Timer::Tick, this, [this] { Timer1_Tick(); });
    connect(Timer2, &Timer::Tick, this, [this] { Timer2_Tick(); });
    connect(DataGrid1, &DataGrid::Click, this, unguarded("DataGrid1 click", &Form1::DataGrid1_Click));
    connect(DataGrid1, &DataGrid::KeyPress, this, [this](int& k) {
        guard::unguarded(QStringLiteral("DataGrid1 key press"), [this, &k] { DataGrid1_KeyPress(k); });
    });
    connect(DataGrid1, &DataGrid::RowColChange, this, [this](int r, int c) { DataGrid1_RowColChange(r, c); });
    // The pages for other screens' groups stay in the grid, greyed.
    DataGrid1->setRowNote([this](int row) { return notForThisScreen(row); });
    connect(cSysTray1, &SysTray::MouseDown, m_trayPress, qOverload<>(&QTimer::start));
    connect(m_trayPress, &QTimer::timeout, this, unguarded("tray", &Form1::cSysTray1_MouseDown));
    connect(cSysTray1, &SysTray::DblClick, this, unguarded("tray", &Form1::cSysTray1_DblClick));
    connect(cSysTray1, &SysTray::lost, this, [this] { trayLost(); });
    connect(mnuTrayRestore, &QAction::triggered, this, unguarded("Restore", &Form1::mnuTrayRestore_Click));
    connect(mnuTrayQuit, &QAction::triggered, this, unguarded("Quit", &Form1::mnuTrayQuit_Click));

    // The program ends with the main window's unload, and only then. Left to
    // Qt, closing the last box or dialog on screen would end it while the
    // main window lives hidden in the tray: "The task have been finished."
    // answered on an unattended screen would take the program down.
    QApplication::setQuitOnLastWindowClosed(false);
    setMainForm(this);

    presentation = new Presentation(this);
    overridePage = new Override(this);
    screenKeeper = new ScreenKeeper(this);
    auto* keepOn = new QTimer(this);
    keepOn->setInterval(1000);
    connect(keepOn, &QTimer::timeout, this, [this] {
        const bool off = displaySleeps();
        screenKeeper->setScreenOff(off);
        // An override is on screen for people to see, whatever the run does.
        screenKeeper->setKeepOn(!off && (runState() == RunState::Running || overrideOn()) && !m_unloaded);
    });
    keepOn->start();
}

bool Form1::overrideOn() const {
    return overridePage && overridePage->isOn();
}

bool Form1::displaySleeps() {
    if (overrideOn()) return false;
    if (!m_screenOff || !m_nothingOn || !Timer1->isTicking() || m_unloaded) return false;
    return !m_nextComesOn.isValid() || clock().msecsTo(m_nextComesOn) > kWakeBeforeMs;
}

Form1::~Form1() {
    if (presentation) presentation->leave();
    delete presentation;
    if (mainForm() == this) setMainForm(nullptr);
}

std::array<MovieButton*, 9> Form1::movieButtons() const {
    return {ShockwaveFlash0, ShockwaveFlash1, ShockwaveFlash2, ShockwaveFlash3, ShockwaveFlash4,
            ShockwaveFlash5, ShockwaveFlash6, ShockwaveFlash7, ShockwaveFlash8};
}

void Form1::showPageList() {
    DataGrid1->setDataSource(&pages.RS1());
    DataGrid1->setColumnWidthTwips(0, 0);
    DataGrid1->setColumnWidthTwips(1, 4900);
    if (pages.rs1->fieldCount() > 2) DataGrid1->setColumnWidthTwips(2, 0);
}

void Form1::setLabel5(const QString& text) {
    Label5->setText(text);
}

void Form1::showCountLine() {
    Label2->setText(pages.countLine());
}

void Form1::showCountdown() {
    setLabel5(countdown.display());
}

void Form1::showSettingLines(ModeText manual) {
    Label8->setText(settings.text(RunSettings::kCycleNumber));
    Label9->setText(settings.text(RunSettings::kSwitchingTime));
    Label11->setText(settings.automatic()       ? QStringLiteral("Automatic")
                     : manual == ModeText::Load ? QStringLiteral("manual")
                                                : QStringLiteral("Manual"));
}

Form1::RunState Form1::runState() const {
    if (Timer1->isTicking()) return RunState::Running;
    // Stop pressed before the automatic start is a pause too: Stop again
    // resumes.
    if (stopcount != 0) return RunState::Paused;
    if (Timer2->isTicking()) return RunState::Starting;
    return m_runEnded ? RunState::Ended : RunState::Waiting;
}

QString Form1::helpProgram() {
#ifdef Q_OS_WIN
    return progfolder::file("\\pic\\help.exe");
#else
    return progfolder::file("\\pic\\help");
#endif
}

void Form1::Form_Load() {
    Connection& conn = Form5::instance().adocnaccess;

    // 1. Outer size: the designed size is that of the client area.
    skin::setClientSize(this, 14985, 11505);
    // The icon is in the notification area from the moment the window loads.
    cSysTray1->setInTray(true);

    // 2. Movies, in order.
    const auto buttons = movieButtons();
    for (int i = 0; i < 9; ++i)
        buttons[i]->setMovie(progfolder::file(QStringLiteral("\\pic\\%1.swf").arg(i)));

    startuptrace::mark("movies set");
    // 3. The page list and its bounds.
    guard::doing("Opening the page list (table biao1)", [&] { pages.open(conn); });
    pages.requireUsable();
    pages.refreshBounds();

    // 4. The grid shows the addresses only.
    showPageList();

    // 5. The addresses as at start-up.
    guard::doing("Opening the page list (table biao1)", [&] { pages.openAsAtStartup(conn); });

    // 6. Page count.
    showCountLine();

    startuptrace::mark("page list read");
    // 7. Start page.
    pageurl = RunSettings::startPage();
    WebBrowser1->NavigateOwn(pageurl);
    Label1->setText(pageurl);
    startuptrace::mark("start page sent");

    // 8.
    stopcount = 0;

    // 9. The current page's id.
    DataGrid1->setCol(0);
    tmid = DataGrid1->Text();

    // 10. Browser settings.
    WebBrowser1->setSilent(true);
    WebBrowser1->StatusBar = false;
    WebBrowser1->AddressBar = false;
    WebBrowser1->MenuBar = false;
    WebBrowser1->FullScreen = false;
    WebBrowser1->setSizeTwips(11200, 8080);
    WebBrowser1->setResizable(false);
    WebBrowser1->setLoadTimeout(RunSettings::loadTimeoutSeconds());
    WebBrowser1->setZoom(RunSettings::zoom());
    WebBrowser1->setLead(RunSettings::preloadSeconds());
    WebBrowser1->setPreloadStill(RunSettings::preloadStill());
    WebBrowser1->setFreshViewEvery(RunSettings::freshViewEvery());
    // A list on a server is written by others: the files of this computer
    // it may show are those of the folder the screen names.
    if (conn.isServer()) WebBrowser1->setListSource(address::Source::Shared, RunSettings::localFiles());

    // 11. Settings.
    guard::doing("Opening the settings (table biao3)", [&] { settings.open(conn); });
    settings.requireUsable();

    startuptrace::mark("settings read");
    // 12. The automatic-start countdown.
    Timer2->setEnabled(true);
    Timer2->setInterval(1000);
    countdown.setSeconds(10);
    showCountdown();

    // What another program changes in the file from here on is taken up at
    // a switch.
    seenDataVersion = Form5::instance().adocnaccess.dataVersion();
    // The pages' own times, zooms and hours.
    readPageOptions();
    m_screenOff = RunSettings::screenOff();

    // 13.
    guard::doing("Reading the cycle number zd2 = " + settings.text(RunSettings::kCycleNumber) +
                     " (it must lie in -32768..32767)",
                 [&] { clickcount = settings.cycleNumber(); });
    guard::doing("Reading the switching time zd3 = " + settings.text(RunSettings::kSwitchingTime) +
                     " (it must lie in -32768..32767)",
                 [&] { interval = settings.switchingTime(); });
    tellPageTime();

    // 14 and 15: the settings and the mode; in automatic mode the window
    // goes to the tray.
    showSettingLines(ModeText::Load);
    if (settings.automatic()) {
        setWindowState(windowState() | Qt::WindowMinimized);
        Form_Resize();
    }
}

void Form1::showAfterLoad() {
    if (!(windowState() & Qt::WindowMinimized)) {
        centreOnScreen();
        show();
        return;
    }
    // Minimised at load: into the tray where there is one, else on the task bar.
    if (!cSysTray1->available()) showMinimized();
}

void Form1::centreOnScreen() {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void Form1::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        guard::unguarded(QStringLiteral("resize"), [this] { Form_Resize(); });
    }
}

void Form1::Form_Resize() {
    if (!(windowState() & Qt::WindowMinimized)) return;
    cSysTray1->setInTray(true);
    // Without a notification area a hidden window could never come back: it
    // stays minimised on the task bar.
    if (!cSysTray1->available()) return;
    // Hidden once the minimise has run its course; the state may have
    // changed again meanwhile.
    QTimer::singleShot(0, this, [this] {
        if ((windowState() & Qt::WindowMinimized) && !m_unloaded && cSysTray1->available()) hide();
    });
}

void Form1::cSysTray1_MouseDown() {
    mnuTray->popup(QCursor::pos());
}

void Form1::cSysTray1_DblClick() {
    // The press that began the double-click opens no menu.
    m_trayPress->stop();
    mnuTray->hide();
    mnuTrayRestore_Click();
}

void Form1::mnuTrayRestore_Click() {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    show();
    if (presentation) presentation->mainRaised();
    cSysTray1->setInTray(false);
    centreOnScreen();
    raise();
    activateWindow();
}

void Form1::trayLost() {
    // The notification area went away: a window hidden in it comes back,
    // minimised, so that there is always a way to it.
    if (!isVisible() && !m_unloaded) showMinimized();
}

void Form1::mnuTrayQuit_Click() {
    close();
}

void Form1::closeEvent(QCloseEvent* e) {
    guard::unguarded(QStringLiteral("unload"), [this] { Form_Unload(); });
    e->accept();
}

void Form1::Form_Unload() {
    if (m_unloaded) return;
    m_unloaded = true;
    m_trayPress->stop();
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    screenKeeper->setScreenOff(false);
    screenKeeper->setKeepOn(false);
    presentation->leave();
    // Open dialogs go with the main window: they write to it.
    closeDialogs();
    if (pages.isOpen()) pages.rs1->Close();
    pages.dropRs1();
    cSysTray1->setInTray(false);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
