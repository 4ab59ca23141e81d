#include "ScalvernApplication.h"
#include "ScalvernU.h"
#include "TextureViewerU.h"

int main(int argc, char *argv[])
{
    TScalvernApplication app(argc, argv);
    TScalvernF ScalvernF;
    TTextureViewerF TextureViewerF;
    ScalvernF.SetTextureViewer(&TextureViewerF);
    ScalvernF.show();
    return app.exec();
}
