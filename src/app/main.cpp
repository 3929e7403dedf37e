#include "FirstPaintProbe.h"
#include "KelmoApp.h"

int main(int argc, char** argv)
{
    MarkMainStart();
    CKelmoApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
