#include "TextureViewerU.h"

TTextureViewerF::TTextureViewerF(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TextureViewerF"));
    setWindowTitle(QStringLiteral("Texture viewer"));
    resize(547, 475);
}

TTextureViewerF::~TTextureViewerF() = default;

void TTextureViewerF::SetPicture(const QImage &) {}
void TTextureViewerF::SetSelection(const QRect &) {}
void TTextureViewerF::SetBusy(bool value) { m_busy = value; }
