#include "app/PictureDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "controls/ErrorBox.h"
#include "picture/PictureDecoder.h"

#include <exception>

namespace {

// Previews read the file in full; very large files are not previewed.
constexpr qint64 maxPreviewBytes = 64 * 1024 * 1024;
constexpr int previewSide = 160;

// A preview is a glance: it gets less time than a load.
DecodeLimits previewDecodeLimits()
{
    DecodeLimits limits;
    limits.load = TPictureDialog::previewLimits();
    limits.cpuSeconds = 3;
    limits.wallSeconds = 4;
    return limits;
}

} // namespace

LoadLimits TPictureDialog::previewLimits()
{
    // A preview is read at every change of the current file: a metafile gets
    // a fraction of a second of work (a frame of 2^25 pixels at most), and one
    // that needs more shows no preview rather than part of one.
    return LoadLimits{MetafileLimits{qint64(1) << 25, false}};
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

    m_previewDecoder = new PictureDecoder(this);
    connect(m_previewDecoder, &PictureDecoder::finished, this, &TPictureDialog::showDecodedPreview);
    connect(this, &QFileDialog::currentChanged, this, guarded(this, &TPictureDialog::showPreview));
    connect(this, &QFileDialog::filterSelected, this, &TPictureDialog::applyPatterns);

    // Qt's save dialog rewrites the typed name's extension to the first
    // pattern of a newly picked entry (and to "wmf" for "All", whose patterns
    // it cannot split), so a JPEG stream would land under a name the program
    // then refuses to open. The typed name stays as typed: the entry only
    // filters the list, which applyPatterns does, and a name without an
    // extension gets the default one when the dialog is confirmed. Whatever
    // the dialog itself hooked to the entry's activation goes, whatever its
    // name; filterSelected, which applyPatterns follows, comes from another
    // signal and stays.
    if (auto *types = findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
        [[maybe_unused]] const bool unhooked = disconnect(types, &QComboBox::activated, this, nullptr);
        Q_ASSERT(unhooked);
    }
}

void TPictureDialog::setFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    m_entries.clear();
    m_patterns.clear();
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        m_entries << parts[i];
        m_patterns << parts[i + 1];
    }
    setNameFilters(m_entries);
    setFilterIndex(1);
}

void TPictureDialog::setFilterIndex(int index)
{
    if (index < 1 || index > m_entries.size())
        return;
    m_filter = m_entries[index - 1];
    selectNameFilter(m_filter);
    applyPatterns(m_filter);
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

// The helper reads the file while the dialog goes on; moving to another
// file ends the previous file's helper at once.
void TPictureDialog::showPreview(const QString &path)
{
    m_preview->clear();
    m_previewDecoder->cancel();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxPreviewBytes)
        return;
    m_previewDecoder->start(path, previewDecodeLimits());
}

void TPictureDialog::showDecodedPreview()
{
    try {
        const QImage picture = m_previewDecoder->takePicture();
        if (!picture.isNull())
            m_preview->setPixmap(QPixmap::fromImage(
                picture.scaled(previewSide - 4, previewSide - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } catch (const std::exception &) {
        // A file that cannot be read simply has no preview.
    }
}

bool TPictureDialog::execute()
{
    offerConfirmedChoice();
    attachCompleter(true);
    const int result = exec();
    attachCompleter(false);
    m_previewDecoder->cancel();
    if (result != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    m_fileName = selectedFiles().constFirst();
    m_filter = selectedNameFilter();
    return true;
}

// A cancelled dialog leaves behind whatever was picked or typed in it; only
// the last confirmed name and entry are offered again.
void TPictureDialog::offerConfirmedChoice()
{
    selectNameFilter(m_filter);
    applyPatterns(m_filter);
    if (!m_fileName.isEmpty())
        selectFile(m_fileName);
    else if (auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        field->clear();
}

// Enter pressed while the name completion list shows closes the dialog from
// inside the list's own key handling, and the list may be shown again after
// that (by the completed text, or by a folder that finishes loading late).
// A list left on screen grabs the next key press or click meant for the main
// window, so the completer works only while the dialog runs.
void TPictureDialog::attachCompleter(bool attach)
{
    auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QCompleter *completer = field ? field->completer() : nullptr;
    if (!completer)
        return;
    completer->setWidget(attach ? field : nullptr);
    if (!attach)
        completer->popup()->hide();
}
