#include "app/ScalvernApplication.h"
#include "app/ScalvernU.h"
#include "viewer/TextureViewerU.h"

int main(int argc, char *argv[])
{
    TScalvernApplication app(argc, argv);
    TScalvernF ScalvernF;
    TTextureViewerF TextureViewerF;
    // Closing the main window ends the program, the viewer with it.
    TextureViewerF.setAttribute(Qt::WA_QuitOnClose, false);
    ScalvernF.setTextureViewer(&TextureViewerF);
    ScalvernF.show();
    return app.exec();
}
