#pragma once

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "app/ScalvernU.h"
#include "tests/BuiltDecoder.h"
#include "tests/ModalAnswer.h"
#include "viewer/TextureViewerU.h"

#include <functional>
#include <memory>
#include <utility>

// What the main window's tests share: a temporary folder, the window with its
// texture viewer, small BMP files written into the folder, and answers to the
// modal widgets the window opens. Each test shows the window and waits for it
// in its own init(), as it needs.
struct MainWindowFixture
{
    // pixelAt gives the colour of each pixel of the pictures writePicture writes.
    explicit MainWindowFixture(std::function<QRgb(int x, int y)> pixelAt) : pixelAt(std::move(pixelAt)) {}

    // Makes the folder, the window and its viewer; the window is not shown yet.
    void makeWindow()
    {
        dir = std::make_unique<QTemporaryDir>();
        window = std::make_unique<TScalvernF>();
        viewer = std::make_unique<TTextureViewerF>();
        window->setTextureViewer(viewer.get());
    }

    void dropWindow()
    {
        window.reset();
        viewer.reset();
        dir.reset();
    }

    QString writePicture(const QString &name, int width, int height) const
    {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, pixelAt(x, y));
        const QString path = dir->filePath(name);
        if (!picture.save(path, "BMP"))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Runs action while the next modal widget of type T is answered, opening
    // as modalOpens says.
    template <class T>
    void answerModal(const std::function<void(T *)> &answer, const std::function<void()> &action) const
    {
        QVERIFY2(::answerModal<T>(answer, action, modalOpens), "no modal widget of the expected type opened");
    }

    ModalOpens modalOpens = ModalOpens::DuringAction;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TScalvernF> window;
    std::unique_ptr<TTextureViewerF> viewer;

private:
    std::function<QRgb(int x, int y)> pixelAt;
};
