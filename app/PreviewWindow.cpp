#include "app/PreviewWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

PreviewModel::PreviewModel(const ops::Preview &preview, const platform::CodePage &codePage, QObject *parent)
    : QAbstractTableModel(parent), preview_(preview), codePage_(codePage)
{
}

int PreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(preview_.size());
}

int PreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString runStopText(const ops::ModifyResult &result)
{
    using Outcome = ops::ModifyResult::Outcome;
    switch (result.outcome) {
    case Outcome::EmptyTarget:
        return QStringLiteral("请输入要搜索的目标字符");
    case Outcome::EmptyReplacement:
        return QStringLiteral("请输入要改成的目标字符");
    case Outcome::UnknownDirectory:
        return QStringLiteral("请先选择要修改的文件目录");
    case Outcome::CopyFailed:
        return QStringLiteral("新文件生成失败，失败号为：") + QString::number(result.code);
    case Outcome::NothingListed:
    case Outcome::Cancelled:
    case Outcome::JournalBusy:
    case Outcome::Finished:
        break;
    }
    return {};
}

QString PreviewModel::resultText(int row) const
{
    using Result = ops::Preview::Result;
    switch (preview_.result(std::size_t(row))) {
    case Result::Rename:
        return QStringLiteral("将重命名");
    case Result::Copy:
        return QStringLiteral("将复制");
    case Result::MadeOnly:
        // A link made before the run stops: the file has both names then.
        return QStringLiteral("将生成新名称，原文件保留");
    case Result::Stop:
        return runStopText(preview_.outcome());
    case Result::NotDone:
        return QStringLiteral("不会执行");
    }
    return {};
}

QVariant PreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const std::size_t row = std::size_t(index.row());
    switch (index.column()) {
    case OldNameColumn:
        return codePage_.toUnicode(preview_.oldName(row));
    case NewNameColumn:
        if (const std::optional<std::string> name = preview_.newName(row))
            return codePage_.toUnicode(*name);
        return QString();
    case ResultColumn:
        return resultText(index.row());
    }
    return {};
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case OldNameColumn:
        return QStringLiteral("原名称");
    case NewNameColumn:
        return QStringLiteral("新名称");
    case ResultColumn:
        return QStringLiteral("结果");
    }
    return {};
}

Qt::ItemFlags PreviewModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

PreviewWindow::PreviewWindow(const ops::Preview &preview, const platform::CodePage &codePage, QWidget *parent)
    : QDialog(parent), model_(new PreviewModel(preview, codePage, this))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("修改预览"));
    setWindowModality(Qt::WindowModal);
    if (parent)
        setFont(parent->font());
    resize(640, 420);

    PreviewTable = new QTableView(this);
    PreviewTable->setObjectName(QStringLiteral("PreviewTable"));
    PreviewTable->setModel(model_);
    PreviewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    PreviewTable->setSelectionMode(QAbstractItemView::SingleSelection);
    PreviewTable->setWordWrap(false);
    PreviewTable->setTabKeyNavigation(false);
    PreviewTable->verticalHeader()->hide();
    // Fixed row heights and no column sized to its contents: neither would
    // read every row of a long list.
    PreviewTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    PreviewTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView *titles = PreviewTable->horizontalHeader();
    titles->setSectionResizeMode(PreviewModel::OldNameColumn, QHeaderView::Stretch);
    titles->setSectionResizeMode(PreviewModel::NewNameColumn, QHeaderView::Stretch);
    titles->setSectionResizeMode(PreviewModel::ResultColumn, QHeaderView::Interactive);
    titles->resizeSection(PreviewModel::ResultColumn, 200);
    titles->setHighlightSections(false);

    CountLabel = new QLabel(QStringLiteral("共 %1 个文件").arg(preview.size()), this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    BeginButton = new QPushButton(QStringLiteral("修改文件"), this);
    BeginButton->setObjectName(QStringLiteral("BeginButton"));
    BeginButton->setAutoDefault(false);
    CloseButton = new QPushButton(QStringLiteral("关闭"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);

    PreviewTable->setAccessibleName(QStringLiteral("修改预览"));
    CountLabel->setAccessibleName(CountLabel->text());
    BeginButton->setAccessibleName(BeginButton->text());
    CloseButton->setAccessibleName(CloseButton->text());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CountLabel);
    buttons->addStretch();
    buttons->addWidget(BeginButton);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PreviewTable);
    layout->addLayout(buttons);

    connect(BeginButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    PreviewTable->setFocus();
}

PreviewWindow::~PreviewWindow() = default;
