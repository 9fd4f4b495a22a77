// namelot-render-icon SVG SIZE PNG: draws the program's scalable icon at one
// square size for the icon themes that look up fixed sizes only.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exit status 2 marks a usage or size error, 1 a file that cannot be read or written.
    if (argc != 4) {
        std::fprintf(stderr, "usage: namelot-render-icon SVG SIZE PNG\n");
        return 2;
    }
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    // Accepts sizes 1 to 1024: "abc" fails toInt and "0" fails the lower bound, both ending with
    // status 2.
    if (!ok || size <= 0 || size > 1024) {
        std::fprintf(stderr, "namelot-render-icon: bad size %s\n", argv[2]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "namelot-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so areas the SVG does not draw stay see-through in the PNG.
    image.fill(Qt::transparent);
    {
        // Scoped so the painter has finished with the image before save writes it out.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "namelot-render-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
