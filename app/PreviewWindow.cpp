/*
 * A window-modal preview dialog over an ops::Preview. PreviewModel shows its rows in three
 * columns: the old name with a tick box, the new name and the result. ReplacedDelegate draws the
 * new name with its replaced parts marked, and PreviewWindow lays these out with the summary, the
 * count and the buttons. A tick, or either tick-all button, goes through the model to
 * preview.leaveOut; every cell is then refreshed and ticksChanged makes the window redo its
 * labels. Sorting keeps only a permutation order_ from table rows to list rows, and the preview
 * itself stays in the list's order.
 */
#include "app/PreviewWindow.h"

#include "app/PreviewTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

PreviewModel::PreviewModel(ops::Preview &preview, const platform::CodePage &codePage, QObject *parent)
    : QAbstractTableModel(parent), preview_(preview), codePage_(codePage)
{
}

int PreviewModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(preview_.size());
}

int PreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int PreviewModel::tableRow(std::size_t row) const
{
    // An empty order_ means unsorted, so the table row is the list row.
    if (order_.empty())
        return int(row);
    // A linear search of the permutation: with order_ = {2, 0, 1}, list row 0 is table row 1. A
    // row absent from order_ gives order_.size().
    return int(std::find(order_.begin(), order_.end(), std::uint32_t(row)) - order_.begin());
}

namespace {

// Where the replacements stand in `name`'s text: byte offsets turned into
// the text's positions, through the code page.
QList<int> replacedSpans(const std::string &name, const std::vector<std::pair<std::size_t, std::size_t>> &places,
                         const platform::CodePage &codePage)
{
    // A flat list of pairs: each replacement's start and length, counted in the decoded text's
    // UTF-16 units.
    QList<int> spans;
    for (const auto &[at, length] : places) {
        // Empty places, and places reaching past the name's end, are skipped.
        if (length == 0 || at + length > name.size())
            continue;
        // The start is the decoded length of the bytes before the place. In a code page with two
        // bytes per Chinese character, a place at byte 4 after two such characters starts at
        // position 2.
        const int start = int(codePage.toUnicode(name.substr(0, at)).size());
        spans << start << int(codePage.toUnicode(name.substr(at, length)).size());
    }
    return spans;
}

// Names as a person orders them: digits by their number ("IMG_9" before
// "IMG_10"), letters whatever their case, then the text itself.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Leading zeros are skipped but at least one digit is kept, so "007" and "7" read as
            // the same number and "0" stays "0".
            qsizetype fromA = i, fromB = j;
            while (fromA + 1 < endA && a[fromA] == QLatin1Char('0'))
                ++fromA;
            while (fromB + 1 < endB && b[fromB] == QLatin1Char('0'))
                ++fromB;
            // After the zeros, a longer run of digits is the larger number: "9" against "10" is 1
            // digit against 2, so -1.
            if (endA - fromA != endB - fromB)
                return endA - fromA < endB - fromB ? -1 : 1;
            // Runs of equal length compare digit by digit, which orders them as numbers.
            if (const int digits =
                    QStringView(a).sliced(fromA, endA - fromA).compare(QStringView(b).sliced(fromB, endB - fromB)))
                return digits;
            i = endA;
            j = endB;
            continue;
        }
        // Other characters compare case-folded, one UTF-16 unit at a time.
        const char32_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text runs out first, it is the shorter one and sorts first.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Texts equal under these rules, such as "IMG_007" and "img_7", fall back to a plain
    // comparison so their order is still fixed.
    return a.compare(b);
}

} // namespace

QVariant PreviewModel::data(const QModelIndex &index, int role) const
{
    using Result = ops::Preview::Result;
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The view's row is a table row; listRow turns it into the preview's row.
    const std::size_t row = listRow(index.row());
    if (role == Qt::CheckStateRole && index.column() == OldNameColumn)
        return preview_.ticked(row) ? Qt::Checked : Qt::Unchecked;
    // In the result column, stop and refused rows are dark red and left-out rows use the disabled
    // text colour; only the stop row is bold.
    if (index.column() == ResultColumn && (role == Qt::ForegroundRole || role == Qt::FontRole)) {
        const Result result = preview_.result(row);
        if (role == Qt::ForegroundRole && (result == Result::Stop || result == Result::Refused))
            return QColor(Qt::darkRed);
        if (role == Qt::ForegroundRole && result == Result::LeftOut)
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        if (role == Qt::FontRole && result == Result::Stop) {
            QFont bold = QApplication::font();
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    // Only the new-name column answers ReplacedRole; a row with no new name has nothing marked.
    if (role == ReplacedRole && index.column() == NewNameColumn) {
        if (const std::optional<std::string> name = preview_.newName(row))
            return QVariant::fromValue(replacedSpans(*name, preview_.replaced(row), codePage_));
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    return cellText(row, index.column());
}

// Shared by data and sort, so the sort orders exactly the text each cell shows.
QString PreviewModel::cellText(std::size_t row, int column) const
{
    switch (column) {
    case OldNameColumn:
        return codePage_.toUnicode(preview_.oldName(row));
    case NewNameColumn:
        if (const std::optional<std::string> name = preview_.newName(row))
            return codePage_.toUnicode(*name);
        return QString();
    case ResultColumn:
        return previewtexts::resultText(preview_, row, codePage_);
    }
    return {};
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header and roles other than display are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QStringList titles = previewtexts::columnTitles();
    if (section < 0 || section >= titles.size())
        return {};
    return titles[section];
}

bool PreviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the old-name column's check state can be set.
    if (!index.isValid() || index.row() >= rowCount() || index.column() != OldNameColumn || role != Qt::CheckStateRole)
        return false;
    const std::size_t row = listRow(index.row());
    const bool tick = value.value<Qt::CheckState>() != Qt::Unchecked;
    // A tick that matches the current state is accepted without touching the preview.
    if (tick == preview_.ticked(row))
        return true;
    // The new left-out list is built from the current one, kept sorted. Ticking removes the row;
    // unticking inserts it in order, so unticking 3 in {1, 4} gives {1, 3, 4}.
    std::vector<std::size_t> out = preview_.leftOut();
    if (tick)
        out.erase(std::find(out.begin(), out.end(), row));
    else
        out.insert(std::lower_bound(out.begin(), out.end(), row), row);
    leaveOut(out);
    return true;
}

// Ticking all leaves nothing out; unticking all lists every row from 0 to size minus 1.
void PreviewModel::tickAll(bool ticked)
{
    std::vector<std::size_t> out;
    if (!ticked) {
        out.resize(preview_.size());
        std::iota(out.begin(), out.end(), std::size_t(0));
    }
    leaveOut(out);
}

void PreviewModel::leaveOut(const std::vector<std::size_t> &rows)
{
    preview_.leaveOut(rows);
    // Any row's result may change with one tick: a clash, the stop row.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    emit ticksChanged();
}

Qt::ItemFlags PreviewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == OldNameColumn ? flags | Qt::ItemIsUserCheckable : flags;
}

void PreviewModel::sort(int column, Qt::SortOrder order)
{
    // Persistent indexes (the current cell, the selection) are noted as list rows before order_
    // changes, then mapped to their new table rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> rowsBefore;
    for (const QModelIndex &index : before)
        rowsBefore.push_back(listRow(index.row()));

    // A column out of range restores the list's order, including the -1 given when the sort
    // indicator is cleared.
    if (column < 0 || column >= ColumnCount) {
        order_.clear();
    } else {
        // Each row's text made once, not at every comparison.
        std::vector<QString> texts;
        texts.reserve(preview_.size());
        for (std::size_t row = 0; row < preview_.size(); ++row)
            texts.push_back(cellText(row, column));
        order_.resize(preview_.size());
        std::iota(order_.begin(), order_.end(), std::uint32_t(0));
        // The stable sort keeps list order among equal texts. Descending flips the comparison
        // instead of reversing the result, so ties stay in list order both ways.
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int compared = naturalCompare(texts[a], texts[b]);
            return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
        });
    }

    QModelIndexList after;
    for (std::size_t k = 0; k < std::size_t(before.size()); ++k)
        after << index(tableRow(rowsBefore[k]), before[int(k)].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReplacedDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QList<int> spans = index.data(PreviewModel::ReplacedRole).value<QList<int>>();
    // Without spans, the cell is painted as usual.
    if (spans.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws the background, selection and focus with the text cleared; the text is then
    // laid out by hand so its spans can be formatted.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
    // The text is elided at the right to fit the narrowed text area.
    const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
    QList<QTextLayout::FormatRange> marks;
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    marked.setFontUnderline(true);
    // The highlight background is set only on unselected rows, so the selection colour still
    // shows.
    if (!(opt.state & QStyle::State_Selected))
        marked.setBackground(QColor(255, 236, 160));
    // Spans are read in pairs; a trailing odd value is ignored.
    for (qsizetype k = 0; k + 1 < spans.size(); k += 2) {
        // Only what shows before an ellipsis.
        const int start = spans[k];
        // When elided, the last shown character is the ellipsis and marks stop before it. With 9
        // characters and "…" shown, a span from 5 to 15 is cut to 5 to 9.
        const int end =
            std::min<int>(spans[k] + spans[k + 1], shown == text ? int(text.size()) : int(shown.size()) - 1);
        if (start < end)
            marks.append({start, end - start, marked});
    }
    QTextLayout layout(shown, opt.font);
    layout.setFormats(marks);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(area.width());
    layout.endLayout();
    painter->save();
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(area);
    // The single line is centred vertically in the area.
    layout.draw(painter, QPointF(area.left(), area.top() + (area.height() - line.height()) / 2));
    painter->restore();
}

PreviewWindow::PreviewWindow(ops::Preview &preview, const platform::CodePage &codePage, QWidget *parent)
    : QDialog(parent), preview_(preview), model_(new PreviewModel(preview, codePage, this))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("修改预览"));
    setWindowModality(Qt::WindowModal);
    if (parent)
        setFont(parent->font());
    resize(640, 420);

    FolderLabel = new QLabel(previewtexts::folderLine(preview.directory(), codePage), this);
    FolderLabel->setObjectName(QStringLiteral("FolderLabel"));
    FolderLabel->setTextFormat(Qt::PlainText);
    FolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setTextFormat(Qt::PlainText);
    SummaryLabel->setWordWrap(true);

    PreviewTable = new QTableView(this);
    PreviewTable->setObjectName(QStringLiteral("PreviewTable"));
    PreviewTable->setModel(model_);
    // The delegate is parented to the table and handles only the new-name column.
    PreviewTable->setItemDelegateForColumn(PreviewModel::NewNameColumn, new ReplacedDelegate(PreviewTable));
    PreviewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    PreviewTable->setSelectionMode(QAbstractItemView::SingleSelection);
    PreviewTable->setWordWrap(false);
    PreviewTable->setTabKeyNavigation(false);
    PreviewTable->verticalHeader()->hide();
    // Fixed row heights and no column sized to its contents: neither would
    // read every row of a long list.
    PreviewTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is one line of the font plus 6 pixels.
    PreviewTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView *titles = PreviewTable->horizontalHeader();
    titles->setSectionResizeMode(PreviewModel::OldNameColumn, QHeaderView::Stretch);
    titles->setSectionResizeMode(PreviewModel::NewNameColumn, QHeaderView::Stretch);
    titles->setSectionResizeMode(PreviewModel::ResultColumn, QHeaderView::Interactive);
    titles->resizeSection(PreviewModel::ResultColumn, 200);
    titles->setHighlightSections(false);
    // The list's order first; a click on a title sorts by it, a third click
    // gives the list's order back.
    titles->setSortIndicatorClearable(true);
    // Section -1 means no sorted column, so the table opens in the list's order.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    PreviewTable->setSortingEnabled(true);

    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    TickAllButton = new QPushButton(QStringLiteral("全选"), this);
    TickAllButton->setObjectName(QStringLiteral("TickAllButton"));
    // Only the close button is default, so Enter closes the window rather than starting the run.
    TickAllButton->setAutoDefault(false);
    UntickAllButton = new QPushButton(QStringLiteral("全不选"), this);
    UntickAllButton->setObjectName(QStringLiteral("UntickAllButton"));
    UntickAllButton->setAutoDefault(false);
    BeginButton = new QPushButton(QStringLiteral("修改文件"), this);
    BeginButton->setObjectName(QStringLiteral("BeginButton"));
    BeginButton->setAutoDefault(false);
    CloseButton = new QPushButton(QStringLiteral("关闭"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);

    PreviewTable->setAccessibleName(QStringLiteral("修改预览"));
    FolderLabel->setAccessibleName(FolderLabel->text());
    for (QPushButton *button : {TickAllButton, UntickAllButton, BeginButton, CloseButton})
        button->setAccessibleName(button->text());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CountLabel);
    buttons->addStretch();
    buttons->addWidget(TickAllButton);
    buttons->addWidget(UntickAllButton);
    buttons->addWidget(BeginButton);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FolderLabel);
    layout->addWidget(SummaryLabel);
    layout->addWidget(PreviewTable);
    layout->addLayout(buttons);

    connect(BeginButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(TickAllButton, &QPushButton::clicked, this, [this] { model_->tickAll(true); });
    connect(UntickAllButton, &QPushButton::clicked, this, [this] { model_->tickAll(false); });
    connect(model_, &PreviewModel::ticksChanged, this, &PreviewWindow::followTicks);
    // Called once here to fill the labels before any tick changes.
    followTicks();
    PreviewTable->setFocus();
    // The row that will not go as asked is the one to see first, wherever
    // it lies in the list; without one, the list's beginning.
    const std::optional<std::size_t> stop = preview.stopRow();
    // Nothing is sorted yet, so the stop row's list index is also its table row.
    const QModelIndex first = model_->index(stop ? int(*stop) : 0, PreviewModel::OldNameColumn);
    // The index is invalid when the list is empty, and then nothing is selected.
    if (first.isValid()) {
        PreviewTable->setCurrentIndex(first);
        if (stop)
            PreviewTable->selectRow(first.row());
        else
            PreviewTable->clearSelection();
    }
    // Once the table has its size.
    QTimer::singleShot(0, this, [this, stop] {
        if (stop)
            PreviewTable->scrollTo(model_->index(model_->tableRow(*stop), 0), QAbstractItemView::PositionAtCenter);
        else
            PreviewTable->scrollToTop();
    });
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::followTicks()
{
    SummaryLabel->setText(previewtexts::summaryText(preview_));
    SummaryLabel->setAccessibleName(SummaryLabel->text());
    CountLabel->setText(previewtexts::countText(preview_));
    CountLabel->setAccessibleName(CountLabel->text());
    // Starting the run is possible only while some row is ticked.
    BeginButton->setEnabled(preview_.tickedCount() > 0);
}
