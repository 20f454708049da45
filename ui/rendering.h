#pragma once

#include <QString>

// How the browser's pictures reach the window.
//
// The browser view is a Qt Quick item inside the widget window. By default
// Qt composes such a window with OpenGL: the whole window, background picture
// and animated buttons included, is uploaded and drawn again for every frame
// of the page or of a button. With a real graphics card that costs nothing.
// Without one, OpenGL is itself done in software (llvmpipe and the like), and
// then that composition is pure overhead: tens of megabytes for the software
// rasteriser and a third more processor time on the main thread, where the
// rotation's timer runs. The page itself is drawn in software either way.
namespace rendering {

// True for the OpenGL renderer strings of rasterisers that run on the CPU,
// and for none at all (no OpenGL).
bool isSoftwareRasterizer(const QString& glRenderer);

// The GL_RENDERER string of the application's shared context (or of a
// throw-away one when there is none), or an empty string when no OpenGL
// context can be made. Needs a QGuiApplication.
QString probeGlRenderer();

// Picks Qt Quick's software renderer for the browser view when OpenGL would
// run on the CPU anyway; leaves the choice alone when the user made one
// (QT_QUICK_BACKEND, QMLSCENE_DEVICE or QSG_RHI_BACKEND set). Call after the
// application object is made and before the first browser. Returns true when
// the software renderer was chosen.
bool chooseForBrowser();

// The engine's command line flags (QTWEBENGINE_CHROMIUM_FLAGS) with the
// engine feature `feature` switched off: added to the flags'
// --disable-features list, or as one of its own (the engine takes one such
// list, the last).
QByteArray withFeatureOff(const QByteArray& flags, const QByteArray& feature);

// For a page loaded in place under the picture of the one before it
// (PreloadWhile=still): the engine no longer holds back a new document's
// frames after a navigation until it draws text or an image, or half a
// second has passed. That hold is there to keep the page before on screen
// meanwhile, which the picture does already; with it, a page of no text or
// image came up that long after its cut. Call before the first browser.
void withoutPaintHolding();

}  // namespace rendering
