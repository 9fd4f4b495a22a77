#include "app/SelectDirDialog.h"

#include "app/Messages.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/Path.h"
#include "store/Bytes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Entries keep their names as bytes, so that a name that the code page cannot
// show still opens.
constexpr int NameRole = Qt::UserRole;

// Shows a long path with its middle left out, while text() keeps the whole of it.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

struct Entry {
    QString shown;
    std::string name;
};

void sortEntries(std::vector<Entry> &entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int order = QString::localeAwareCompare(a.shown, b.shown);
        return order != 0 ? order < 0 : a.name < b.name;
    });
}

} // namespace

SelectDirDialog::SelectDirDialog(const platform::CodePage &codePage, QWidget *parent)
    : QDialog(parent), codePage_(codePage)
{
    setWindowTitle(QStringLiteral("Select Directory"));

    auto *directoriesCaption = new QLabel(QStringLiteral("&Directories:"), this);
    pathLabel_ = new PathLabel(this);
    pathLabel_->setObjectName(QStringLiteral("PathLabel"));
    pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    directoryList_ = new QListWidget(this);
    directoryList_->setObjectName(QStringLiteral("DirectoryList"));
    directoryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    directoryList_->installEventFilter(this);
    directoriesCaption->setBuddy(directoryList_);

    auto *filesCaption = new QLabel(QStringLiteral("Files:"), this);
    fileList_ = new QListWidget(this);
    fileList_->setObjectName(QStringLiteral("FileList"));
    fileList_->setSelectionMode(QAbstractItemView::NoSelection);
    fileList_->setFocusPolicy(Qt::NoFocus);

    auto *volumesCaption = new QLabel(QStringLiteral("&Volumes:"), this);
    volumeList_ = new QComboBox(this);
    volumeList_->setObjectName(QStringLiteral("VolumeList"));
    volumeList_->setEditable(false);
    volumesCaption->setBuddy(volumeList_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help,
                                         Qt::Vertical, this);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("HelpButton"));

    auto *layout = new QGridLayout(this);
    layout->addWidget(directoriesCaption, 0, 0);
    layout->addWidget(filesCaption, 0, 1);
    layout->addWidget(pathLabel_, 1, 0, 1, 2);
    layout->addWidget(directoryList_, 2, 0);
    layout->addWidget(fileList_, 2, 1);
    layout->addWidget(volumesCaption, 3, 0);
    layout->addWidget(volumeList_, 4, 0, 1, 2);
    layout->addWidget(buttons, 0, 2, 5, 1);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    layout->setRowStretch(2, 1);
    resize(520, 360);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { messages().showMessage(QStringLiteral("No help is available for this topic.")); });
    connect(directoryList_, &QListWidget::itemActivated, this, &SelectDirDialog::openItem);
    connect(volumeList_, &QComboBox::activated, this,
            [this](int index) { chooseVolume(volumeList_->itemData(index).toString()); });

    fillVolumes();
    showWorkingDirectory();
    directoryList_->setFocus();
}

bool SelectDirDialog::SelectDirectory(QString &directory, const platform::CodePage &codePage, QWidget *parent)
{
    SelectDirDialog dialog(codePage, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    directory = dialog.directory();
    return true;
}

QString SelectDirDialog::directory() const
{
    return codePage_.toUnicode(path_);
}

bool SelectDirDialog::openEntry(const QString &name)
{
    for (int row = 0; row < directoryList_->count(); ++row) {
        QListWidgetItem *item = directoryList_->item(row);
        if (item->text() == name)
            return moveTo(store::stringOf(item->data(NameRole).toByteArray()));
    }
    return moveTo(codePage_.encode(name).value_or(std::string()));
}

bool SelectDirDialog::chooseVolume(const QString &rootPath)
{
    // The volume list comes from Qt, which decodes mount points as file names.
    return moveTo(store::stringOf(QFile::encodeName(rootPath)));
}

bool SelectDirDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter opens the highlighted directory. The list would pass the key on to
    // the dialog, whose default button would then close it, so it stops here.
    if (watched == directoryList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QListWidgetItem *item = directoryList_->currentItem())
                openItem(item);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SelectDirDialog::openItem(QListWidgetItem *item)
{
    if (item)
        moveTo(store::stringOf(item->data(NameRole).toByteArray()));
}

bool SelectDirDialog::moveTo(const std::string &path)
{
    const std::error_code error = platform::setCurrentDirectory(path);
    if (error)
        messages().showMessage(QString::fromLocal8Bit(error.message()));
    // Either way the listing is read again: after a failure it drops an entry
    // that has vanished since it was listed.
    showWorkingDirectory();
    return !error;
}

void SelectDirDialog::showWorkingDirectory()
{
    std::string path = platform::currentDirectory();
    // The working directory has been removed (or cannot be read): the nearest
    // ancestor of the directory last shown that still opens takes its place,
    // so that the dialog never offers an empty path. That directory is
    // absolute, so going up ends at the root.
    std::string fallback = path_.empty() ? std::string("/") : path_;
    while (path.empty()) {
        fallback = platform::parentDirectory(fallback);
        if (!platform::setCurrentDirectory(fallback))
            path = platform::currentDirectory();
        if (fallback == "/")
            break;
    }
    path_ = path;

    pathLabel_->setText(directory());
    pathLabel_->setToolTip(directory());
    listEntries();
    selectVolumeOfPath();
}

void SelectDirDialog::listEntries()
{
    std::vector<Entry> directories;
    std::vector<Entry> files;
    if (!path_.empty()) {
        platform::DirectoryEnumeration enumeration(path_);
        std::string_view name;
        while (enumeration.next(name)) {
            if (name == "." || name == "..")
                continue;
            Entry entry{codePage_.toUnicode(name), std::string(name)};
            // A link to a directory opens like a directory.
            const bool isDirectory = platform::isDirectory(platform::joinPath(path_, entry.name));
            (isDirectory ? directories : files).push_back(std::move(entry));
        }
    }
    sortEntries(directories);
    sortEntries(files);

    directoryList_->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    if (!path_.empty() && path_ != "/")
        directories.insert(directories.begin(), Entry{QStringLiteral(".."), ".."});
    for (const Entry &entry : directories) {
        auto *item = new QListWidgetItem(folderIcon, entry.shown, directoryList_);
        item->setData(NameRole, store::bytesOf(entry.name));
    }
    if (directoryList_->count() > 0)
        directoryList_->setCurrentRow(0);

    // The files are there to tell the user what the directory holds; they
    // cannot be chosen, so they show greyed.
    fileList_->clear();
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const Entry &entry : files) {
        auto *item = new QListWidgetItem(fileIcon, entry.shown, fileList_);
        item->setFlags(Qt::NoItemFlags);
    }
}

void SelectDirDialog::fillVolumes()
{
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Containers bind single files into place; only directories can be opened.
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
            roots.append(volume.rootPath());
    }
    if (!roots.contains(QStringLiteral("/")))
        roots.append(QStringLiteral("/"));
    roots.sort();
    roots.removeDuplicates();
    for (const QString &root : std::as_const(roots))
        volumeList_->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), root, root);
}

void SelectDirDialog::selectVolumeOfPath()
{
    const QString root = QStorageInfo(QFile::decodeName(store::bytesOf(path_))).rootPath();
    volumeList_->setCurrentIndex(volumeList_->findData(root));
}
