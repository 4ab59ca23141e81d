#pragma once

#include <QMainWindow>

class TTextureViewerF;

class TScalvernF : public QMainWindow
{
    Q_OBJECT

public:
    explicit TScalvernF(QWidget *parent = nullptr);
    void SetTextureViewer(TTextureViewerF *viewer) { m_viewer = viewer; }

private:
    TTextureViewerF *m_viewer = nullptr;
};
