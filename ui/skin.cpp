#include "ui/skin.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QThreadPool>
#include <QWidget>
#include <future>
#include <memory>

#include "store/progfolder.h"
#include "ui/twips.h"

namespace skin {

namespace {

const char* const kBackgroundName = "zentrova-skin-background";

// The main window's picture, read by the warm-up on its worker; only the
// program's thread sets or takes it.
struct WarmPicture {
    QString path;
    std::shared_future<QImage> image;
};
WarmPicture& warmPicture() {
    static WarmPicture w;
    return w;
}

// The warm-up's read of the picture at path (waited for if it is still
// being read), once; a null image when it read none for that path.
QImage takeWarmPicture(const QString& path) {
    WarmPicture& w = warmPicture();
    if (w.path != path || !w.image.valid()) return {};
    const QImage image = w.image.get();
    w = {};
    return image;
}

// Paints the window picture before the window's own paint handler and its
// controls, so every transparent control shows the picture beneath it. An
// event filter rather than a palette brush: a picture brush in the palette
// reaches every child, and a child that fills its background would show the
// picture's top-left corner instead of the part beneath it.
class PictureBackground : public QObject {
public:
    explicit PictureBackground(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QString::fromLatin1(kBackgroundName));
        window->installEventFilter(this);
    }

    void load(const QString& path) {
        // The picture as QPixmap(path) reads it: the warm-up's read of it
        // when there is one, else read here.
        const QImage read = takeWarmPicture(path);
        m_picture = read.isNull() ? QPixmap(path) : QPixmap::fromImage(read);
        m_window->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_window && e->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent*>(e)->region();
            QPainter p(m_window);
            p.setClipRegion(region);
            const QRect covered(QPoint(0, 0), m_picture.deviceIndependentSize().toSize());
            if (!covered.contains(region.boundingRect())) p.fillRect(region.boundingRect(), plainBackground);
            if (!m_picture.isNull()) p.drawPixmap(0, 0, m_picture);
        }
        return false;  // the window paints its own part on top
    }

private:
    QWidget* m_window;
    QPixmap m_picture;
};

// Installed faces that look like the designed ones, best first.
const QHash<QString, QStringList>& lookAlikes() {
    static const QHash<QString, QStringList> table{
        {QStringLiteral("宋体"),
         {QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
          QStringLiteral("Source Han Sans SC"), QStringLiteral("AR PL UMing CN"),
          QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Droid Sans Fallback")}},
        {QStringLiteral("Times New Roman"),
         {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("Nimbus Roman"),
          QStringLiteral("TeX Gyre Termes"), QStringLiteral("DejaVu Serif"), QStringLiteral("FreeSerif")}},
        {QStringLiteral("MS Sans Serif"),
         {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
          QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")}},
    };
    return table;
}

bool serif(const QString& designedFace) {
    return designedFace == QLatin1String("Times New Roman");
}

}  // namespace

QString mainPicture() {
    return progfolder::file(QStringLiteral("\\pic\\main.jpg"));
}
QString dialogPicture() {
    return progfolder::file(QStringLiteral("\\pic\\dialog.jpg"));
}

void setWindow(QWidget* window, const QString& caption, int widthTwips, int heightTwips,
               const QString& picture) {
    window->setWindowTitle(caption);
    window->setFont(windowFont());
    setClientSize(window, widthTwips, heightTwips);
    if (!picture.isEmpty()) setBackground(window, picture);
    setProgramIcon(window);
}

void setBackground(QWidget* window, const QString& picturePath) {
    auto* bg = dynamic_cast<PictureBackground*>(
        window->findChild<QObject*>(QString::fromLatin1(kBackgroundName), Qt::FindDirectChildrenOnly));
    if (!bg) bg = new PictureBackground(window);
    bg->load(picturePath);
}

void setClientSize(QWidget* window, int widthTwips, int heightTwips) {
    window->setFixedSize(twips::toPx(widthTwips), twips::toPx(heightTwips));
}

void warmUp() {
    const QString picture = mainPicture();
    QStringList images;
    for (const char* rel : {"\\pic\\zentrova.ico", "\\pic\\zentrova.png"})
        images << progfolder::file(QString::fromLatin1(rel));
    const QString movie = progfolder::file(QStringLiteral("\\pic\\0.swf"));
    auto read = std::make_shared<std::promise<QImage>>();
    warmPicture() = {picture, read->get_future().share()};
    QThreadPool::globalInstance()->start([read, picture, images, movie] {
        // Read as QPixmap(path) reads it; the window makes the pixmap.
        read->set_value(QImageReader(picture).read());
        // The font list is the one the windows' fonts are chosen from
        // (face()); QFontDatabase is safe on any thread.
        QFontDatabase::families();
        // Every image of the file, as QIcon::addFile reads them: until one
        // is empty or there is no next one.
        for (const QString& path : images) {
            QImageReader reader(path);
            for (int i = 0; i < 64 && !reader.read().isNull() && reader.jumpToNextImage(); ++i) {
            }
        }
        QImageReader probe(movie);
        probe.setDecideFormatFromContent(true);
        probe.format();
    });
}

QIcon programIcon() {
    // The .ico holds the small sizes, the .png the large one for docks and
    // menus; one icon with all of them lets each place pick its size.
    QIcon icon;
    for (const char* rel : {"\\pic\\zentrova.ico", "\\pic\\zentrova.png"}) {
        const QString path = progfolder::file(QString::fromLatin1(rel));
        if (QFileInfo::exists(path)) icon.addFile(path);
    }
    if (!icon.isNull()) return icon;
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

void setProgramIcon(QWidget* window) {
    window->setWindowIcon(programIcon());
}

QString face(const QString& designedFace) {
    static QHash<QString, QString> chosen;
    const auto known = chosen.constFind(designedFace);
    if (known != chosen.constEnd()) return *known;
    const QStringList installed = QFontDatabase::families();
    QString pick = designedFace;
    if (!installed.contains(designedFace, Qt::CaseInsensitive)) {
        for (const QString& alike : lookAlikes().value(designedFace)) {
            if (installed.contains(alike, Qt::CaseInsensitive)) {
                pick = alike;
                break;
            }
        }
    }
    chosen.insert(designedFace, pick);
    return pick;
}

QFont font(const QString& designedFace, qreal pointSize, bool bold) {
    QFont f(face(designedFace));
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    if (serif(designedFace)) f.setStyleHint(QFont::Serif);
    return f;
}

QFont windowFont() {
    return font(QStringLiteral("MS Sans Serif"), 8);
}

void styleLabel(QLabel* label, const QColor& colour) {
    label->setAutoFillBackground(false);
    // The text starts at the top of the label's box, as the layouts place it;
    // a box taller than one line must not push it down.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void styleLabel(QLabel* label, const QColor& colour, const QFont& font) {
    styleLabel(label, colour);
    label->setFont(font);
}

void hideControl(QWidget* control) {
    control->hide();
    control->setFocusPolicy(Qt::NoFocus);
}

}  // namespace skin
