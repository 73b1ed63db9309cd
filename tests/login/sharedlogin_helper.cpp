// A second program on the machine for the shared login record tests:
//   sharedlogin_helper NAME read          prints the data size and the data in hex
//   sharedlogin_helper NAME write TEXT    writes TEXT (UTF-8 bytes as given)
// The record's place comes from XDG_RUNTIME_DIR like in the program.
#include "login/sharedlogin.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    SharedLoginRecord record(QString::fromLocal8Bit(argv[1]));
    if (!record.Create()) {
        std::fprintf(stderr, "%s\n", qPrintable(record.errorString()));
        return 1;
    }
    if (std::strcmp(argv[2], "read") == 0) {
        std::printf("%u %s\n", record.dataSize(), record.Read().toHex().constData());
        return 0;
    }
    if (std::strcmp(argv[2], "write") == 0 && argc == 4) {
        record.Write(QByteArray(argv[3]));
        return 0;
    }
    return 2;
}
