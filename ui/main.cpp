// quandrel: the catalog window.
#include "platform/heap.h"
#include "ui/CQuandrelApp.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: quandrel [CATALOG...]\n"
    "\n"
    "Opens the Quandrel window and loads the catalog files given, as Load does.\n"
    "  --help     print this text\n"
    "  --version  print the version\n";

// --help and --version are answered before the application object exists, so that they need no
// display. -1 when the window is to open.
int AnswerInfoOption(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quandrel %s\n", QUANDREL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int status = AnswerInfoOption(argc, argv); status >= 0)
        return status;
    ShareOneHeapAcrossThreads();
    CQuandrelApp app(argc, argv);
    app.InitInstance();
    return 0;
}
