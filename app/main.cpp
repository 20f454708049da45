#include <QApplication>

#include "form1.h"
#include "startup.h"

int main(int argc, char** argv) {
    // The browser engine shares its GL contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentrova"));
    Form1* f1 = startup::run();
    const int status = QApplication::exec();
    delete f1;
    return status;
}
