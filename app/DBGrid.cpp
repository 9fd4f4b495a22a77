/*
 * Builds the list grid from a FileListModel, a GridIndicator as the row header, a GridFooter below
 * the rows and a GridCellDelegate, and keeps these parts in step. The model's opened, closed and
 * cursorMoved signals drive the view: opening takes the count and follows the dataset's cursor,
 * and currentChanged sends the user's moves back to the dataset, with following_ stopping the
 * echo. updateGeometries lays out all parts by hand and sets both scroll bars, the vertical one in
 * whole rows. applyFontMetrics hands one GridMetrics to every part, so row height, text lines and
 * footer height agree.
 */
#include "app/DBGrid.h"

#include "app/Application.h"
#include "app/DataSource.h"
#include "app/FileListModel.h"
#include "app/GridCellDelegate.h"
#include "app/GridFooter.h"
#include "app/GridIndicator.h"
#include "platform/CodePage.h"
#include "store/Dataset.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

DBGrid::DBGrid(const platform::CodePage &codePage, QWidget *parent)
    : QTableView(parent), model_(new FileListModel(codePage, this)), indicator_(new GridIndicator(model_, this)),
      footer_(new GridFooter(this, indicator_, this)), cells_(new GridCellDelegate(this))
{
    setVerticalHeader(indicator_);
    setModel(model_);
    setItemDelegate(cells_);

    // No trigger starts an editor; keyPressEvent also swallows the keys that would.
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setTabKeyNavigation(false);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setShowGrid(true);
    setSortingEnabled(false);
    setDragDropMode(NoDragDrop);
    setCornerButtonEnabled(false);
    // The vertical scroll bar counts whole rows, which is what updateGeometries gives it as range
    // and page step.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);

    QHeaderView *titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setTextElideMode(Qt::ElideNone);
    // Starting widths only; Interactive resize mode lets the user change them.
    setColumnWidth(FileListModel::FileIndexColumn, 80);
    setColumnWidth(FileListModel::NamelotColumn, 540);

    // Every row has the same height, so no row is ever measured and the
    // header's positions are plain arithmetic even for a very long list.
    indicator_->setSectionResizeMode(QHeaderView::Fixed);
    indicator_->setMinimumSectionSize(1);
    indicator_->setHighlightSections(false);
    indicator_->setSectionsMovable(false);

    // Looked up among direct children so that updateGeometries can place it over the indicator
    // column; it stays null if none is found.
    corner_ = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);

    connect(model_, &FileListModel::opened, this, &DBGrid::datasetOpened);
    connect(model_, &FileListModel::closed, this, &DBGrid::datasetClosed);
    connect(model_, &FileListModel::cursorMoved, this, &DBGrid::followCursor);

    // The footer draws its cells under the title sections, so any change of their size, order,
    // layout or sideways scroll must repaint it.
    const auto repaintFooter = [footer = footer_] { footer->update(); };
    connect(titles, &QHeaderView::sectionResized, footer_, repaintFooter);
    connect(titles, &QHeaderView::sectionMoved, footer_, repaintFooter);
    connect(titles, &QHeaderView::geometriesChanged, footer_, repaintFooter);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, footer_, repaintFooter);

    // Runs last because it hands the metrics to every part and then lays them out.
    applyFontMetrics();
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource *source)
{
    model_->setDataSource(source);
}

DataSource *DBGrid::dataSource() const
{
    return model_->dataSource();
}

void DBGrid::setCodePage(const platform::CodePage &codePage)
{
    model_->setCodePage(codePage);
}

QString DBGrid::footerText(int column) const
{
    // A closed list shows blank footer cells, not a count of 0.
    if (!model_->isOpen())
        return QString();
    switch (column) {
    case FileListModel::FileIndexColumn:
        return QStringLiteral("合计");
    case FileListModel::NamelotColumn:
        return QString::number(count_);
    default:
        return QString();
    }
}

int DBGrid::footerCount() const
{
    return count_;
}

QRect DBGrid::footerRect() const
{
    return footer_->geometry();
}

QRect DBGrid::footerCellRect(int column) const
{
    if (column < 0 || column >= horizontalHeader()->count())
        return QRect();
    // cellRect is in the footer's own coordinates; shifting it by the footer's position gives grid
    // coordinates.
    return footer_->cellRect(column).translated(footer_->pos());
}

// An empty body replaces QAbstractItemView's search by typed prefix.
void DBGrid::keyboardSearch(const QString &)
{
}

void DBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QScrollBar *sideways = horizontalScrollBar();
    // QTableView::scrollTo may shift the columns to show the cell's column, so the sideways value
    // is saved and put back around it.
    const int x = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(x);
}

void DBGrid::applyFontMetrics()
{
    // Also rerun from changeEvent on each font change, so everything measured in rows follows the
    // font.
    metrics_ = GridMetrics::of(fontMetrics());
    cells_->setMetrics(metrics_);
    footer_->setMetrics(metrics_);
    indicator_->setMetrics(metrics_);
    // The title row is one grid row high, the same as the footer.
    horizontalHeader()->setFixedHeight(metrics_.rowHeight);
    updateGeometries();
    footer_->update();
}

QColor DBGrid::gridLineColor() const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    return QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &opt, this)));
}

// QTableView lays out the headers and the viewport with no room below the
// rows; the footer needs a band at the bottom that stays there whatever the
// number of rows, so the layout is done here in full, with the same rules for
// the scroll bars.
void DBGrid::updateGeometries()
{
    // Guards against a nested call while this layout is being done; the rollback clears the flag
    // on every way out.
    if (inGeometryUpdate_)
        return;
    const QScopedValueRollback<bool> guard(inGeometryUpdate_, true);

    QHeaderView *titles = horizontalHeader();
    const int indicatorWidth = indicator_->shownWidth();
    // Clamped to the header's own limits, which applyFontMetrics fixes to the row height.
    const int titleHeight =
        titles->isHidden() ? 0
                           : std::clamp(titles->sizeHint().height(), titles->minimumHeight(), titles->maximumHeight());
    const int footerHeight = metrics_.rowHeight;
    // The bottom margin reserves the footer's band, so the viewport never covers it.
    setViewportMargins(indicatorWidth, titleHeight, 0, footerHeight);

    const QRect vg = viewport()->geometry();
    indicator_->setGeometry(vg.left() - indicatorWidth, vg.top(), indicatorWidth, vg.height());
    titles->setGeometry(vg.left(), vg.top() - titleHeight, vg.width(), titleHeight);
    if (corner_)
        corner_->setGeometry(vg.left() - indicatorWidth, vg.top() - titleHeight, indicatorWidth, titleHeight);
    // The footer spans the indicator column as well as the viewport's width; vg.bottom() + 1 is
    // the first pixel below the viewport.
    footer_->setGeometry(vg.left() - indicatorWidth, vg.bottom() + 1, vg.width() + indicatorWidth, footerHeight);

    QSize size = viewport()->size();
    const QSize max = maximumViewportSize();
    // When everything would fit without scroll bars, their room counts as free, so a bar does not
    // keep itself shown only by the space it takes.
    if (max.width() >= titles->length() && max.height() >= indicator_->length())
        size = max;

    QScrollBar *sideways = horizontalScrollBar();
    sideways->setPageStep(size.width());
    sideways->setRange(0, std::max(0, titles->length() - size.width()));
    // A twentieth of the width per step, at least 2 pixels: 600 pixels wide gives 30.
    sideways->setSingleStep(std::max(size.width() / 20, 2));

    const int rows = indicator_->count();
    // Whole rows that fit, at least 1 and at most the row count: with 20-pixel rows and 230 pixels
    // of room, 10 rows give 10 in view and range 0, while 100 rows give 11 in view and range 0 to
    // 89.
    const int rowsInView = std::max(1, std::min(rows, size.height() / std::max(1, metrics_.rowHeight)));
    QScrollBar *updown = verticalScrollBar();
    updown->setRange(0, std::max(0, rows - rowsInView));
    updown->setPageStep(rowsInView);
    updown->setSingleStep(1);
    // With every row in view the indicator is pinned at the top; otherwise its offset follows the
    // scroll bar, whose value is a row number.
    if (rowsInView >= rows)
        indicator_->setOffset(0);
    else
        indicator_->setOffsetToSectionPosition(updown->value());

    // QAbstractItemView's version is called instead of QTableView's, so the headers placed above
    // are not placed again.
    QAbstractItemView::updateGeometries();
    footer_->update();
}

int DBGrid::pageRows() const
{
    // The rows that fit in the viewport, at least 1; used as the Page Up and Page Down step.
    return std::max(1, viewport()->height() / std::max(1, metrics_.rowHeight));
}

QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const QModelIndex current = currentIndex();
    const int rows = model_->rowCount();
    // With no rows or no current cell, the key changes nothing.
    if (rows == 0 || !current.isValid())
        return current;
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
        --row;
        break;
    case MoveDown:
        ++row;
        break;
    case MovePageUp:
        row -= pageRows();
        break;
    case MovePageDown:
        row += pageRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
        // Left and Right scroll the columns by one step instead of changing the current cell.
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return current;
    case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return current;
    // Tab-like moves keep the current cell.
    case MoveNext:
    case MovePrevious:
        return current;
    }
    // Clamped into the list: Page Down from row 95 of 100 with 10 rows to a page lands on row 99.
    return model_->index(std::clamp(row, 0, rows - 1), current.column());
}

// Always the one whole row, whatever the modifiers: there is no way to select
// several rows or to leave the grid without a selected row.
QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Only the press selects; a release, or a click that hits no cell, leaves the selected row as
    // it is.
    if (!index.isValid() || (event && event->type() == QEvent::MouseButtonRelease))
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The indicator marks the current row, so both the old row and the new one are repainted.
    if (previous.isValid())
        indicator_->repaintRow(previous.row());
    if (current.isValid())
        indicator_->repaintRow(current.row());
    // A change made by followCursor came from the dataset and is not sent back; nothing is sent
    // either when the dataset is already on that row.
    if (following_ || !current.isValid())
        return;
    store::Dataset *dataset = model_->dataset();
    if (!dataset || !dataset->active() || dataset->recNo() == current.row())
        return;
    const int row = current.row();
    // guard reports the error of a refused move and returns false.
    if (!TApplication::guard([dataset, row] { dataset->moveTo(row); })) {
        // The cursor did not move: put the view back on it once the selection
        // model has finished with this change.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The dataset is looked up again when the queued call runs, since it may have
                // closed or been replaced in the meantime.
                if (store::Dataset *d = model_->dataset(); d && d->active())
                    followCursor(d->recNo());
            },
            Qt::QueuedConnection);
    }
}

void DBGrid::followCursor(int row)
{
    // A row outside the model, such as the -1 for no current record, leaves the view as it is.
    if (row < 0 || row >= model_->rowCount())
        return;
    const QScopedValueRollback<bool> guard(following_, true);
    const QModelIndex current = currentIndex();
    const QModelIndex target = model_->index(row, current.isValid() ? current.column() : 0);
    // The selection is touched only when the current cell or the selected row differs; the current
    // column is kept.
    if (target != current || !selectionModel()->isRowSelected(row, QModelIndex()))
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(target);
}

void DBGrid::moveToRow(int row)
{
    const int rows = model_->rowCount();
    if (rows == 0)
        return;
    const QModelIndex current = currentIndex();
    // setCurrentIndex goes through currentChanged, which moves the dataset's cursor.
    setCurrentIndex(model_->index(std::clamp(row, 0, rows - 1), current.isValid() ? current.column() : 0));
}

void DBGrid::datasetOpened()
{
    // Read once here; footerText shows this value until the next open.
    count_ = model_->dataset()->recordCount();
    // A partial wheel turn left over from the previous list is dropped.
    wheelRemainder_ = 0;
    // If recNo is -1, followCursor ignores it and no row becomes current.
    followCursor(model_->dataset()->recNo());
    footer_->update();
    indicator_->viewport()->update();
    viewport()->update();
}

void DBGrid::datasetClosed()
{
    // Repaints the footer blank, the indicator without its mark, and the viewport as the closed
    // list's single empty row.
    count_ = 0;
    footer_->update();
    indicator_->viewport()->update();
    viewport()->update();
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    // Nothing can be edited, inserted, deleted or copied from the list.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)
        || event->matches(QKeySequence::SelectAll)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_F2:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Space:
        event->accept();
        return;
    default:
        break;
    }
    // A printable character with no command modifier is eaten too, so typing neither searches nor
    // starts an edit; Shift alone still counts as typing.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !event->text().isEmpty()
        && event->text().at(0).isPrint()) {
        event->accept();
        return;
    }
    // Arrows, Page Up, Page Down, Home and End reach moveCursor through the base class.
    QTableView::keyPressEvent(event);
}

void DBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // With no actions the event goes on to the parent.
    if (actions().isEmpty()) {
        event->ignore();
        return;
    }
    // Sent before exec so that the actions' states are current when the menu shows.
    emit contextMenuAboutToShow();
    QMenu::exec(actions(), event->globalPos(), nullptr, this);
    event->accept();
}

// The wheel moves the current record, one record a notch, as the arrow keys do.
void DBGrid::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // A sideways or diagonal turn, or one with no vertical delta, scrolls as usual.
    if (delta == 0 || event->angleDelta().x() != 0) {
        QTableView::wheelEvent(event);
        return;
    }
    event->accept();
    if (model_->rowCount() == 0 || !currentIndex().isValid())
        return;
    wheelRemainder_ += delta;
    // Deltas add up across events, so a fine wheel sending 40 at a time moves one row on every
    // third event; the division rounds toward zero and keeps the sign in the remainder.
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0)
        moveToRow(currentIndex().row() - notches);
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // The cell delegate highlights only while the grid has the focus, so the rows are repainted
    // whenever the focus changes.
    viewport()->update();
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyFontMetrics();
}

void DBGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // An open list, or one drawn without grid lines, needs nothing more.
    if (model_->isOpen() || !showGrid())
        return;
    // A closed list shows one empty row with its grid lines.
    QPainter painter(viewport());
    painter.setPen(gridLineColor());
    const QHeaderView *titles = horizontalHeader();
    // One row high; each line sits on a section's last pixel, so a section at x 80 that is 540
    // wide ends at 619.
    const int bottom = metrics_.rowHeight - 1;
    bool any = false;
    int left = 0;
    int right = 0;
    for (int column = 0; column < titles->count(); ++column) {
        if (titles->isSectionHidden(column))
            continue;
        const int x = titles->sectionViewportPosition(column);
        const int edge = x + titles->sectionSize(column) - 1;
        painter.drawLine(edge, 0, edge, bottom);
        // The span is taken over the shown sections by their positions, since sections may have
        // been moved.
        left = any ? std::min(left, x) : x;
        right = any ? std::max(right, edge) : edge;
        any = true;
    }
    // With no visible column there is no bottom line.
    if (any)
        painter.drawLine(left, bottom, right, bottom);
}
