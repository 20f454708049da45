// The artwork and the help program as built into the program's pic/ folder.

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QString kPic = QStringLiteral(ZENTROVA_PIC_DIR);

QString picFile(const QString& name) {
    return kPic + QLatin1Char('/') + name;
}

// Relative luminance (sRGB), 0 black .. 1 white.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// White text on a ground this dark or darker keeps a 4.5:1 contrast.
constexpr double kReadableUnderWhite = 0.183;

QByteArray formatByContent(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

// The movies and their sizes on screen, in pixels.
const QList<std::pair<QString, QSize>>& movies() {
    static const QList<std::pair<QString, QSize>> all = [] {
        QList<std::pair<QString, QSize>> list{{QStringLiteral("0.swf"), QSize(525, 58)}};
        for (int i = 1; i <= 8; ++i) list.append({QStringLiteral("%1.swf").arg(i), QSize(50, 50)});
        list.append({QStringLiteral("submit.swf"), QSize(101, 22)});
        list.append({QStringLiteral("cancel.swf"), QSize(101, 22)});
        return list;
    }();
    return all;
}

// The movie as it looks now; the first call starts its animation clock.
QImage frame(QSvgRenderer& svg, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), size));
    return image;
}

}  // namespace

class TestArt : public QObject {
    Q_OBJECT
private slots:
    void movie_data();
    void movie();
    void moviesVisiblyPulse();
    void backdrop_data();
    void backdrop();
    void iconHoldsEverySize();
    void welcomePageNeedsNothingFromOutside();
    void guideExplainsEveryButton_data();
    void guideExplainsEveryButton();
    void helpProgramRunsUntilTerminated();
};

void TestArt::movie_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    for (const auto& [file, size] : movies()) QTest::newRow(qPrintable(file)) << file << size;
}

void TestArt::movie() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString path = picFile(file);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // The .swf name says nothing; the button goes by what the file holds.
    QCOMPARE(formatByContent(path), QByteArray("svg"));

    QSvgRenderer svg(path);
    QVERIFY(svg.isValid());
    QVERIFY(svg.animated());
    // The button keeps the movie's proportions, so other proportions leave
    // empty bands at the sides.
    const QSizeF box = svg.viewBoxF().size();
    QVERIFY2(qAbs(box.width() / box.height() - double(size.width()) / size.height()) <
                 0.02 * size.width() / size.height(),
             qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));

    const QImage first = frame(svg, size);
    qsizetype opaque = 0, light = 0, dark = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb c = first.pixel(x, y);
            if (qAlpha(c) < 200) continue;
            ++opaque;
            const double l = luminance(c);
            light += l > 0.6;
            dark += l < 0.06;
        }
    const qsizetype all = first.width() * first.height();
    // A full face, a light word or symbol on it, on a dark ground.
    QVERIFY2(opaque > all * 3 / 4, qPrintable(QString::number(opaque)));
    QVERIFY2(light > all * 3 / 100, qPrintable(QString::number(light)));
    QVERIFY2(dark > all / 3, qPrintable(QString::number(dark)));
}

// The glow must change what is seen, not only be declared. QSvgRenderer
// plays by the wall clock (its setCurrentFrame runs the clock backwards in
// this Qt), so all movies start together and are looked at again a second
// later, a quarter of their cycle.
void TestArt::moviesVisiblyPulse() {
    std::vector<std::unique_ptr<QSvgRenderer>> svgs;
    QList<QImage> before;
    for (const auto& [file, size] : movies()) {
        svgs.push_back(std::make_unique<QSvgRenderer>(picFile(file)));
        before.append(frame(*svgs.back(), size));
    }
    QTest::qWait(1000);
    for (qsizetype i = 0; i < movies().size(); ++i) {
        const QImage after = frame(*svgs[i], movies()[i].second);
        qsizetype changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const QRgb a = before[i].pixel(x, y), b = after.pixel(x, y);
                changed +=
                    qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 24;
            }
        QVERIFY2(changed > after.width() * after.height() / 50,
                 qPrintable(QStringLiteral("%1: %2 pixels changed").arg(movies()[i].first).arg(changed)));
    }
}

void TestArt::backdrop_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("plain");  // where widgets need one flat colour
    QTest::newRow("main window") << "main.jpg" << QSize(1000, 768)
                                 << QRect(QPoint(233, 144), QPoint(979, 683));
    QTest::newRow("dialogs") << "dialog.jpg" << QSize(800, 800) << QRect();
}

void TestArt::backdrop() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QRect, plain);
    const QString path = picFile(file);
    QCOMPARE(formatByContent(path), QByteArray("jpeg"));
    const QImage image(path);
    QCOMPARE(image.size(), size);

    // White labels may sit anywhere on it.
    double brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) brightest = std::max(brightest, luminance(image.pixel(x, y)));
    QVERIFY2(brightest <= kReadableUnderWhite, qPrintable(QString::number(brightest)));

    if (plain.isNull()) return;
    const QRgb ground = image.pixel(plain.center());
    int worst = 0;
    for (int y = plain.top(); y <= plain.bottom(); ++y)
        for (int x = plain.left(); x <= plain.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(c) - qRed(ground)), qAbs(qGreen(c) - qGreen(ground)),
                              qAbs(qBlue(c) - qBlue(ground))});
        }
    // Room for the compression's noise at the edges, not for a drawing.
    QVERIFY2(worst <= 16, qPrintable(QString::number(worst)));
}

void TestArt::iconHoldsEverySize() {
    const QString ico = picFile(QStringLiteral("zentrova.ico"));
    QCOMPARE(formatByContent(ico), QByteArray("ico"));
    QImageReader reader(ico);
    QVERIFY(reader.imageCount() > 0);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        // Drawn, not an empty square.
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255);
        QVERIFY2(!sizes.contains(image.width()), "the same size twice");
        sizes.append(image.width());
    }
    // Drawn at the sizes a desktop shows it, not scaled blurry: the tray and
    // menus (16), the title bar and small task bars (32), the task bar and
    // the window switcher (48).
    for (int shown : {16, 32, 48})
        QVERIFY2(sizes.contains(shown), qPrintable(QStringLiteral("no %1 x %1 image").arg(shown)));

    // The large picture for the desktop entry: an icon theme takes a picture
    // in its 256x256 folder at that size only.
    const QString png = picFile(QStringLiteral("zentrova.png"));
    QCOMPARE(formatByContent(png), QByteArray("png"));
    QCOMPARE(QImage(png).size(), QSize(256, 256));
}

void TestArt::welcomePageNeedsNothingFromOutside() {
    QFile file(picFile(QStringLiteral("welcome.html")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    // Neither full addresses nor scheme-relative ones ("//host/...").
    static const QRegularExpression remote(
        QStringLiteral(R"(https?:|(src|href)\s*=\s*["']?\s*//|url\(\s*["']?\s*//)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = remote.match(html);
    QVERIFY2(!m.hasMatch(), qPrintable(m.captured()));
}

void TestArt::guideExplainsEveryButton_data() {
    QTest::addColumn<QString>("button");
    for (const char* b : {"Start", "Stop", "Add", "Modify", "Delete", "Preferences", "Help", "Exit"})
        QTest::newRow(b) << QString::fromLatin1(b);
}

void TestArt::guideExplainsEveryButton() {
    QFETCH(QString, button);
    // The page the help program carries as a resource, read from the sources.
    const QString guide = QFINDTESTDATA("../help/guide.html");
    QVERIFY(!guide.isEmpty());
    QFile file(guide);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // In the buttons section, not merely somewhere (the title says "Help").
    const qsizetype section = html.indexOf(QLatin1String("name=\"buttons\""));
    QVERIFY(section >= 0);
    QString text = html.mid(section);
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(button))));
}

void TestArt::helpProgramRunsUntilTerminated() {
    QProcess help;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    help.setProcessEnvironment(env);
    help.start(picFile(QStringLiteral("help")), {});
    QVERIFY2(help.waitForStarted(), qPrintable(help.errorString()));
    // A missing guide or a failed start ends it at once.
    QVERIFY2(!help.waitForFinished(1500), help.readAllStandardError().constData());
    help.terminate();
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitStatus(), QProcess::NormalExit);
    QCOMPARE(help.exitCode(), 0);
}

QTEST_MAIN(TestArt)
#include "test_art.moc"
