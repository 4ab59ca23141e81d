#include "PictureDialog.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>

#include "PictureLoader.h"

#include <exception>

namespace {

// Previews read the file in full; very large files are not previewed.
constexpr qint64 maxPreviewBytes = 64 * 1024 * 1024;
constexpr int previewSide = 160;

} // namespace

LoadLimits TPictureDialog::PreviewLimits()
{
    // The preview runs on the UI thread at every change of the current file:
    // a metafile gets a fraction of a second of work (a frame of 2^25 pixels
    // at most), and one that needs more shows no preview rather than part of one.
    return LoadLimits{qint64(1) << 25, false};
}

QString pictureFilter()
{
    // The reader list from its last entry to its first, with "All" in front.
    struct Format { const char *extension; const char *description; };
    static const Format formats[] = {
        {"wmf", "Metafiles"}, {"emf", "Enhanced Metafiles"}, {"ico", "Icons"},
        {"bmp", "Bitmaps"},   {"jpeg", "JPEG Image File"},   {"jpg", "JPEG Image File"},
    };
    QStringList all;
    QStringList entries;
    for (auto it = std::rbegin(formats); it != std::rend(formats); ++it) {
        const QString pattern = QStringLiteral("*.") + QLatin1String(it->extension);
        all << pattern;
        entries << QStringLiteral("%1 (%2)|%2").arg(QLatin1String(it->description), pattern);
    }
    const QString allPatterns = all.join(u';');
    entries.prepend(QStringLiteral("All (%1)|%1").arg(allPatterns));
    return entries.join(u'|');
}

TPictureDialog::TPictureDialog(QWidget *parent, AcceptMode mode)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(mode);
    // A typed name of a missing file is accepted; the load then reports it.
    setFileMode(QFileDialog::AnyFile);
    setSizeGripEnabled(true);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("PreviewL"));
    m_preview->setFixedSize(previewSide, previewSide);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);

    connect(this, &QFileDialog::currentChanged, this, &TPictureDialog::showPreview);
    connect(this, &QFileDialog::filterSelected, this, &TPictureDialog::applyPatterns);
}

void TPictureDialog::SetFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    m_entries.clear();
    m_patterns.clear();
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        m_entries << parts[i];
        m_patterns << parts[i + 1];
    }
    setNameFilters(m_entries);
    SetFilterIndex(1);
}

void TPictureDialog::SetFilterIndex(int index)
{
    if (index < 1 || index > m_entries.size())
        return;
    selectNameFilter(m_entries[index - 1]);
    applyPatterns(m_entries[index - 1]);
}

// Qt splits filter patterns at blanks only; the program's entries use ';',
// so the file list gets the patterns of the chosen entry from us.
void TPictureDialog::applyPatterns(const QString &entry)
{
    const qsizetype i = m_entries.indexOf(entry);
    if (i < 0)
        return;
    if (auto *model = findChild<QFileSystemModel *>())
        model->setNameFilters(m_patterns[i].split(u';', Qt::SkipEmptyParts));
}

void TPictureDialog::showPreview(const QString &path)
{
    m_preview->clear();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxPreviewBytes)
        return;
    try {
        const QImage picture = LoadPicture(path, PreviewLimits());
        m_preview->setPixmap(QPixmap::fromImage(
            picture.scaled(previewSide - 4, previewSide - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } catch (const std::exception &) {
        // A file that cannot be read simply has no preview.
    }
}

bool TPictureDialog::Execute()
{
    const QString filter = selectedNameFilter();
    if (!m_fileName.isEmpty())
        selectFile(m_fileName);
    applyPatterns(filter);
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    m_fileName = selectedFiles().constFirst();
    return true;
}
