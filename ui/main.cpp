// quandrel: the catalog window.
#include "ui/CQuandrelApp.h"

int main(int argc, char** argv)
{
    CQuandrelApp app(argc, argv);
    app.InitInstance();
    return 0;
}
