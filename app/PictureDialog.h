#pragma once

#include <QFileDialog>

#include "picture/PictureLoader.h"

class PictureDecoder;
class QLabel;

// The open and save dialogs for pictures: Qt's own (non-native) file dialog
// with a preview of the selected file, read by our own loader, and filter
// entries whose patterns are separated by ';' as the program lists them.
class TPictureDialog : public QFileDialog
{
    Q_OBJECT

public:
    TPictureDialog(QWidget *parent, AcceptMode mode);

    // The filter list as "Description (*.a;*.b)|*.a;*.b|..." pairs.
    void setFilter(const QString &filter);
    // 1-based, as the entries are counted in the filter list.
    void setFilterIndex(int index);

    // Runs the dialog; offers the last confirmed name and filter again.
    bool execute();
    QString fileName() const { return m_fileName; }
    // Offers name the next time, as a confirmed choice of it does.
    void setFileName(const QString &name) { m_fileName = name; }

    // What the preview allows one file: the loader's own bounds and a
    // tighter work budget of its own.
    static LoadLimits previewLimits();
    // The helper reading the current file for the preview.
    const PictureDecoder *previewDecoder() const { return m_previewDecoder; }

private:
    void applyPatterns(const QString &entry);
    void showPreview(const QString &path);
    void showDecodedPreview();
    void attachCompleter(bool attach);
    void offerConfirmedChoice();

    QStringList m_entries;
    QStringList m_patterns;
    QString m_fileName; // the last confirmed name and entry
    QString m_filter;
    QLabel *m_preview = nullptr;
    PictureDecoder *m_previewDecoder = nullptr;
};

// The picture formats the program reads, as the dialogs list them.
QString pictureFilter();
