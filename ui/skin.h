#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// The look every window shares: a picture drawn unscaled from the top-left
// corner of the client area, labels that draw their text straight onto it in
// a given colour, designed font faces that fall back to an installed one, a
// fixed client size given in twips, and the program icon.
namespace skin {

// The named shades of the window designs.
inline const QColor white{255, 255, 255};
inline const QColor lightYellow{255, 255, 128};
inline const QColor paleYellow{255, 255, 192};
inline const QColor silver{192, 192, 192};
inline const QColor darkGrey{96, 96, 96};
inline const QColor black{0, 0, 0};
// Shown where a picture is missing (or does not reach), dark enough for the
// white and yellow labels to stay readable.
inline const QColor plainBackground{40, 48, 64};

// The pictures in the program folder's pic/.
QString mainPicture();    // the main window's, pic/main.jpg
QString dialogPicture();  // the dialogs', pic/dialog.jpg

// Caption, fixed client size, window font, background picture and program
// icon in one call; an empty picture path leaves the window's own background.
void setWindow(QWidget* window, const QString& caption, int widthTwips, int heightTwips,
               const QString& picture = {});

// Draws the picture at its own size from the top-left corner of the client
// area, behind every control. A missing file shows plainBackground and is not
// reported. Calling it again replaces the picture.
void setBackground(QWidget* window, const QString& picturePath);

// The client area in twips, fixed: the user cannot resize the window.
void setClientSize(QWidget* window, int widthTwips, int heightTwips);

// The program icon (pic/zentrova.ico, else pic/zentrova.png, else a stock
// image): never null, so a tray icon always has something to show.
QIcon programIcon();

// Starts reading, on a worker thread, what the first windows need from disk
// and from the system: the main window's picture, the program's icon, the
// movies' format and the font list. The first window with the main picture
// takes the worker's read of it; the others read theirs as before, and find
// the image readers loaded, the files in memory and the font list made. Call
// it on the program's thread once the application object exists, before the
// browser engine starts.
void warmUp();
void setProgramIcon(QWidget* window);

// The installed face that stands in for a designed one: the face itself
// where it is installed, else a look-alike ("宋体" -> a CJK face such as
// WenQuanYi Zen Hei, "Times New Roman" -> Liberation Serif), else the
// designed name for the font matching to settle.
QString face(const QString& designedFace);
QFont font(const QString& designedFace, qreal pointSize, bool bold = false);
// The windows' own font, for every control without a font of its own: the
// designed labels and boxes are sized for "MS Sans Serif" 8 pt, and a wider
// face would cut their texts short.
QFont windowFont();

// A label drawn straight onto the window picture in the given colour, in the
// window's font or the one given, its text from the top-left of its box.
void styleLabel(QLabel* label, const QColor& colour);
void styleLabel(QLabel* label, const QColor& colour, const QFont& font);

// A control of the design that has no role on screen: hidden, and never in
// the way of the focus.
void hideControl(QWidget* control);

}  // namespace skin
