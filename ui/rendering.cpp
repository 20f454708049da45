#include "ui/rendering.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace rendering {

bool isSoftwareRasterizer(const QString& glRenderer) {
    const QString r = glRenderer.trimmed();
    // An empty name is what a failed probe returns, so no OpenGL counts as software.
    if (r.isEmpty()) return true;
    static const char* const kSoftware[] = {
        "llvmpipe",                // Mesa, LLVM-compiled rasteriser
        "softpipe",                // Mesa, reference rasteriser
        "swrast",                  // Mesa, classic
        "software rasterizer",     // Mesa's generic name
        "swiftshader",             // Google's
        "lavapipe",                // Mesa's Vulkan one, seen through zink
        "microsoft basic render",  // WARP, e.g. under WSL
        "gdi generic",             // Windows' own OpenGL 1.1
    };
    for (const char* s : kSoftware)
        if (r.contains(QLatin1String(s), Qt::CaseInsensitive)) return true;
    return false;
}

QString probeGlRenderer() {
    // The context the application made for sharing with the browser
    // (Qt::AA_ShareOpenGLContexts) answers as a new one would, without the
    // milliseconds of making one; a throw-away context otherwise.
    QOpenGLContext own;
    QOpenGLContext* ctx = QOpenGLContext::globalShareContext();
    if (!ctx || !ctx->isValid()) {
        if (!own.create()) return {};
        ctx = &own;
    }
    QOffscreenSurface surface;
    surface.setFormat(ctx->format());
    surface.create();
    if (!surface.isValid() || !ctx->makeCurrent(&surface)) return {};
    const auto* s = reinterpret_cast<const char*>(ctx->functions()->glGetString(GL_RENDERER));
    const QString renderer = s ? QString::fromLatin1(s) : QString();
    ctx->doneCurrent();
    return renderer;
}

bool chooseForBrowser() {
    // A variable set to an empty value also counts as the user's choice; no context is made then.
    for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (qEnvironmentVariableIsSet(name)) return false;
    if (!isSoftwareRasterizer(probeGlRenderer())) return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

QByteArray withFeatureOff(const QByteArray& flags, const QByteArray& feature) {
    static const QByteArray key = "--disable-features=";
    QList<QByteArray> words = flags.simplified().split(' ');
    words.removeAll(QByteArray());
    for (qsizetype i = words.size() - 1; i >= 0; --i) {
        if (!words[i].startsWith(key)) continue;
        const QList<QByteArray> off = words[i].mid(key.size()).split(',');
        if (!off.contains(feature)) words[i] += (off.size() == 1 && off[0].isEmpty() ? "" : ",") + feature;
        return words.join(' ');
    }
    words << key + feature;
    return words.join(' ');
}

void withoutPaintHolding() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            withFeatureOff(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArrayLiteral("PaintHolding")));
}

}  // namespace rendering
