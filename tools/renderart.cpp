// Renders one of our SVG drawings into a picture the program ships:
//
//   zentrova_renderart SOURCE.svg OUTPUT SIZE[,SIZE...]
//
// SIZE is WIDTHxHEIGHT or N for a square. The output's suffix picks the
// format: .jpg and .png take one size; .ico takes any number of square sizes
// and holds one PNG-compressed image for each (Qt's ico writer stores a
// single image only). Any failure exits non-zero so the build stops.

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>
#include <optional>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "zentrova_renderart: %s\n", qPrintable(message));
    return 1;
}

std::optional<QSize> parseSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() > 2) return std::nullopt;
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW);
    const int h = parts.size() == 2 ? parts[1].toInt(&okH) : (okH = okW, w);
    if (!okW || !okH || w <= 0 || h <= 0 || w > 8192 || h > 8192) return std::nullopt;
    return QSize(w, h);
}

QImage render(QSvgRenderer& svg, QSize size, bool opaque) {
    QImage image(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::black : Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&p, QRectF(QPointF(0, 0), size));
    p.end();
    return image;
}

QByteArray encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format, quality) ? bytes : QByteArray();
}

// Written whole or not at all, so a failed run never leaves a picture that
// looks newer than its drawing.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.commit();
}

// ICONDIR, one 16-byte ICONDIRENTRY per image, then the PNG payloads.
QByteArray icoFile(const QList<QByteArray>& pngs, const QList<QSize>& sizes) {
    QByteArray out;
    auto put16 = [&out](quint16 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), 2);
    };
    auto put32 = [&out](quint32 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), 4);
    };
    put16(0);  // reserved
    put16(1);  // type: icon
    put16(quint16(pngs.size()));
    quint32 offset = 6 + 16 * quint32(pngs.size());
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        out.append(char(sizes[i].width() >= 256 ? 0 : sizes[i].width()));  // 0 means 256
        out.append(char(sizes[i].height() >= 256 ? 0 : sizes[i].height()));
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        put16(1);             // colour planes
        put16(32);            // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& payload : pngs) out.append(payload);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) return fail("usage: zentrova_renderart SOURCE.svg OUTPUT SIZE[,SIZE...]");
    const QString source = args[1], output = args[2];

    QList<QSize> sizes;
    for (const QString& s : args[3].split(QLatin1Char(','))) {
        const auto size = parseSize(s);
        if (!size) return fail(QStringLiteral("bad size \"%1\"").arg(s));
        sizes.append(*size);
    }

    QSvgRenderer svg(source);
    if (!svg.isValid()) return fail(QStringLiteral("%1 is not a valid SVG drawing").arg(source));
    // A stretched drawing would go unnoticed until someone looks at the
    // window, so the drawing's proportions must match every size asked for.
    const QSizeF box = svg.viewBoxF().size();
    for (const QSize& s : sizes) {
        const double want = double(s.width()) / s.height(), have = box.width() / box.height();
        if (qAbs(want - have) > 0.01 * want)
            return fail(QStringLiteral("%1 is %2x%3, not in the proportions of %4x%5")
                            .arg(source)
                            .arg(box.width())
                            .arg(box.height())
                            .arg(s.width())
                            .arg(s.height()));
    }

    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix == QLatin1String("ico")) {
        QList<QByteArray> pngs;
        for (const QSize& s : sizes) {
            if (s.width() != s.height() || s.width() > 256)
                return fail(QStringLiteral("icon images are square, at most 256"));
            pngs.append(encode(render(svg, s, false), "PNG"));
            if (pngs.last().isEmpty())
                return fail(QStringLiteral("cannot encode a %1 px image").arg(s.width()));
        }
        return writeFile(output, icoFile(pngs, sizes)) ? 0
                                                       : fail(QStringLiteral("cannot write %1").arg(output));
    }

    if (sizes.size() != 1) return fail(QStringLiteral("%1 takes exactly one size").arg(output));
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    if (!jpeg && suffix != QLatin1String("png"))
        return fail(QStringLiteral("unknown format for %1").arg(output));
    const QImage image = render(svg, sizes[0], jpeg);
    const QByteArray bytes = jpeg ? encode(image, "JPEG", 92) : encode(image, "PNG");
    return writeFile(output, bytes) ? 0 : fail(QStringLiteral("cannot write %1").arg(output));
}
