// Writes COUNT keys PREFIX_0..PREFIX_{COUNT-1} into SECTION of the ini file at PATH, one write
// each, so a test can run writers as another user and several at once.
//   inifile_helper PATH SECTION PREFIX COUNT
#include "config/inifile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const int count = args.at(4).toInt();
    for (int i = 0; i < count; ++i) {
        QString error;
        if (!IniFile::writeValue(args.at(1), args.at(2), u"%1_%2"_s.arg(args.at(3)).arg(i),
                                 QString::number(i), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
