#include "app/FirstPaintProbe.h"
#include "app/KelmoApp.h"

int main(int argc, char** argv)
{
    MarkMainStart();
    CKelmoApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
