#include "app/PreviewWindow.h"

#include "app/RunTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>

PreviewModel::PreviewModel(const ops::Preview &preview, const platform::CodePage &codePage, QObject *parent)
    : QAbstractTableModel(parent), preview_(preview), codePage_(codePage), unticked_(preview.size(), 0)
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
        return runtexts::runStopText(preview_.outcome());
    case Result::NotDone:
        return QStringLiteral("不会执行");
    }
    return {};
}

QVariant PreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::CheckStateRole && index.column() == OldNameColumn)
        return unticked_[std::size_t(index.row())] ? Qt::Unchecked : Qt::Checked;
    if (role != Qt::DisplayRole)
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

bool PreviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() != OldNameColumn || role != Qt::CheckStateRole)
        return false;
    unticked_[std::size_t(index.row())] = value.value<Qt::CheckState>() == Qt::Unchecked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

std::vector<std::size_t> PreviewModel::unticked() const
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < unticked_.size(); ++i)
        if (unticked_[i])
            rows.push_back(i);
    return rows;
}

Qt::ItemFlags PreviewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == OldNameColumn ? flags | Qt::ItemIsUserCheckable : flags;
}

QString PreviewWindow::summaryText(const ops::Preview &preview)
{
    using Outcome = ops::ModifyResult::Outcome;
    const ops::ModifyResult &outcome = preview.outcome();
    if (preview.size() == 0)
        return QStringLiteral("列表中没有文件");
    if (outcome.outcome != Outcome::Finished && outcome.outcome != Outcome::CopyFailed)
        return runtexts::runStopText(outcome);
    const ops::Preview::Tally tally = preview.tally();
    if (outcome.outcome == Outcome::Finished && (tally.rename == 0 || tally.copy == 0))
        return QStringLiteral("全部 %1 个文件将%2")
            .arg(preview.size())
            .arg(tally.copy == 0 ? QStringLiteral("重命名") : QStringLiteral("复制"));
    QStringList parts;
    if (tally.rename > 0)
        parts << QStringLiteral("将重命名 %1 个").arg(tally.rename);
    if (tally.copy > 0)
        parts << QStringLiteral("将复制 %1 个").arg(tally.copy);
    if (tally.madeOnly > 0)
        parts << QStringLiteral("将生成新名称 %1 个（原文件保留）").arg(tally.madeOnly);
    if (const std::optional<std::size_t> stop = preview.stopRow())
        parts << QStringLiteral("第 %1 行将停止（失败号为：%2）").arg(*stop + 1).arg(outcome.code);
    if (tally.notDone > 0)
        parts << QStringLiteral("不会执行 %1 个").arg(tally.notDone);
    return parts.join(QStringLiteral("，"));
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

    FolderLabel = new QLabel(QStringLiteral("目录：") + codePage.toUnicode(preview.directory()), this);
    FolderLabel->setObjectName(QStringLiteral("FolderLabel"));
    FolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SummaryLabel = new QLabel(summaryText(preview), this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setWordWrap(true);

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
    FolderLabel->setAccessibleName(FolderLabel->text());
    SummaryLabel->setAccessibleName(SummaryLabel->text());
    CountLabel->setAccessibleName(CountLabel->text());
    BeginButton->setAccessibleName(BeginButton->text());
    CloseButton->setAccessibleName(CloseButton->text());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CountLabel);
    buttons->addStretch();
    buttons->addWidget(BeginButton);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FolderLabel);
    layout->addWidget(SummaryLabel);
    layout->addWidget(PreviewTable);
    layout->addLayout(buttons);

    connect(BeginButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    PreviewTable->setFocus();
    // The row that will not go as asked is the one to see first, wherever
    // it lies in the list.
    if (const std::optional<std::size_t> stop = preview.stopRow(); stop && *stop < preview.size()) {
        const QModelIndex row = model_->index(int(*stop), PreviewModel::OldNameColumn);
        PreviewTable->setCurrentIndex(row);
        PreviewTable->selectRow(row.row());
        // Once the table has its size.
        QTimer::singleShot(0, this, [this, row] { PreviewTable->scrollTo(row, QAbstractItemView::PositionAtCenter); });
    }
}

PreviewWindow::~PreviewWindow() = default;
