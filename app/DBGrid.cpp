#include "app/DBGrid.h"

#include "app/Application.h"
#include "app/DataSource.h"
#include "app/FileListModel.h"
#include "platform/CodePage.h"
#include "store/Dataset.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIndicatorWidth = 11;

} // namespace

namespace dbgrid_detail {

// Draws a cell's text on one line, centred; a text wider than its cell is cut
// at both edges, so its middle stays in sight. The current row is highlighted
// only while the grid has the keyboard focus.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(DBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool highlighted = (opt.state & QStyle::State_Selected) && opt.widget && opt.widget->hasFocus();
        painter->save();
        painter->fillRect(opt.rect, opt.palette.brush(highlighted ? QPalette::Highlight : QPalette::Base));
        painter->setPen(opt.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        painter->setClipRect(opt.rect, Qt::IntersectClip);
        painter->drawText(grid_->textLine(opt.rect), Qt::AlignCenter | Qt::TextSingleLine, opt.text);
        painter->restore();
    }

private:
    DBGrid *grid_;
};

// The indicator column: raised cells without numbers, an arrow on the row of
// the current record.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(DBGrid *grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {}

    QSize sizeHint() const override { return QSize(kIndicatorWidth, length()); }

    void repaintRow(int row) { updateSection(row); }

    void drawCell(QPainter *painter, const QRect &rect, bool current) const
    {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = 0;
        opt.text.clear();
        opt.position = QStyleOptionHeader::Middle;
        opt.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
        if (!current)
            return;
        const QPoint c = rect.center();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() - 2, c.y() + 4),
                                       QPoint(c.x() + 2, c.y())}));
        painter->restore();
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        drawCell(painter, rect, grid_->isOpen() && logicalIndex == grid_->currentIndex().row());
    }

    void paintEvent(QPaintEvent *event) override
    {
        QHeaderView::paintEvent(event);
        // A closed list still shows one empty row, indicator cell included.
        if (count() == 0 && !grid_->isOpen()) {
            QPainter painter(viewport());
            drawCell(&painter, QRect(0, 0, viewport()->width(), grid_->rowHeight_), false);
        }
    }

private:
    DBGrid *grid_;
};

// The footer row under the data rows: flat, on the window colour, with the
// grid's lines, its cells lined up under the titles.
class FooterBar : public QWidget {
public:
    explicit FooterBar(DBGrid *grid) : QWidget(grid), grid_(grid) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().brush(QPalette::Base));
        const int indicatorWidth = grid_->indicator_->isHidden() ? 0 : kIndicatorWidth;
        if (indicatorWidth > 0)
            grid_->indicator_->drawCell(&painter, QRect(0, 0, indicatorWidth, height()), false);
        painter.setClipRect(QRect(indicatorWidth, 0, width() - indicatorWidth, height()));
        const QColor lines = grid_->gridLineColor();
        const QColor text = palette().color(QPalette::Text);
        const QHeaderView *titles = grid_->horizontalHeader();
        for (int column = 0; column < titles->count(); ++column) {
            if (titles->isSectionHidden(column))
                continue;
            const QRect cell = grid_->footerCellRect(column).translated(-pos());
            painter.setPen(lines);
            painter.drawLine(cell.left(), 0, cell.right(), 0);
            painter.drawLine(cell.right(), 0, cell.right(), height() - 1);
            const QRect textRect = cell.adjusted(0, 1, -1, 0);
            painter.save();
            painter.setClipRect(textRect, Qt::IntersectClip);
            painter.setPen(text);
            painter.drawText(grid_->textLine(textRect), Qt::AlignCenter | Qt::TextSingleLine, grid_->footerText(column));
            painter.restore();
        }
    }

private:
    DBGrid *grid_;
};

} // namespace dbgrid_detail

using dbgrid_detail::FooterBar;
using dbgrid_detail::IndicatorHeader;

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent), model_(new FileListModel(this)), indicator_(new IndicatorHeader(this)),
      footer_(new FooterBar(this))
{
    setVerticalHeader(indicator_);
    setModel(model_);
    setItemDelegate(new dbgrid_detail::CellDelegate(this));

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
    setColumnWidth(FileListModel::FileIndexColumn, 80);
    setColumnWidth(FileListModel::NamelotColumn, 540);

    // Every row has the same height, so no row is ever measured and the
    // header's positions are plain arithmetic even for a very long list.
    indicator_->setSectionResizeMode(QHeaderView::Fixed);
    indicator_->setMinimumSectionSize(1);
    indicator_->setHighlightSections(false);
    indicator_->setSectionsMovable(false);

    corner_ = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);

    connect(model_, &FileListModel::opened, this, &DBGrid::datasetOpened);
    connect(model_, &FileListModel::closed, this, &DBGrid::datasetClosed);
    connect(model_, &FileListModel::cursorMoved, this, &DBGrid::followCursor);

    const auto repaintFooter = [footer = footer_] { footer->update(); };
    connect(titles, &QHeaderView::sectionResized, footer_, repaintFooter);
    connect(titles, &QHeaderView::sectionMoved, footer_, repaintFooter);
    connect(titles, &QHeaderView::geometriesChanged, footer_, repaintFooter);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, footer_, repaintFooter);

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
    if (!open_)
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
    const QHeaderView *titles = horizontalHeader();
    if (column < 0 || column >= titles->count())
        return QRect();
    const int indicatorWidth = indicator_->isHidden() ? 0 : kIndicatorWidth;
    return QRect(footer_->x() + indicatorWidth + titles->sectionViewportPosition(column), footer_->y(),
                 titles->sectionSize(column), footer_->height());
}

void DBGrid::keyboardSearch(const QString &)
{
}

void DBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QScrollBar *sideways = horizontalScrollBar();
    const int x = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(x);
}

void DBGrid::applyFontMetrics()
{
    // Some CJK fonts declare a descent smaller than their ideographs reach
    // below the baseline; centred by the declared metrics alone, the text
    // would sit low, touching the grid line under it or cut off at the
    // footer's edge. The line box takes in an ideograph's real extent too.
    const QFontMetrics metrics = fontMetrics();
    const QRectF ideograph = metrics.tightBoundingRect(QStringLiteral("国"));
    lineAbove_ = std::max(metrics.ascent(), int(std::ceil(-ideograph.top())));
    lineHeight_ = lineAbove_ + std::max(metrics.descent(), int(std::ceil(ideograph.bottom())));
    rowHeight_ = lineHeight_ + 4;
    indicator_->setDefaultSectionSize(rowHeight_);
    horizontalHeader()->setFixedHeight(rowHeight_);
    updateGeometries();
    footer_->update();
}

QRect DBGrid::textLine(const QRect &cell) const
{
    const QFontMetrics metrics = fontMetrics();
    const int baseline = cell.top() + (cell.height() - lineHeight_) / 2 + lineAbove_;
    return QRect(cell.left(), baseline - metrics.ascent(), cell.width(), metrics.height());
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
    if (inGeometryUpdate_)
        return;
    const QScopedValueRollback<bool> guard(inGeometryUpdate_, true);

    QHeaderView *titles = horizontalHeader();
    const int indicatorWidth = indicator_->isHidden() ? 0 : kIndicatorWidth;
    const int titleHeight = titles->isHidden() ? 0 : std::clamp(titles->sizeHint().height(), titles->minimumHeight(),
                                                                titles->maximumHeight());
    const int footerHeight = rowHeight_;
    setViewportMargins(indicatorWidth, titleHeight, 0, footerHeight);

    const QRect vg = viewport()->geometry();
    indicator_->setGeometry(vg.left() - indicatorWidth, vg.top(), indicatorWidth, vg.height());
    titles->setGeometry(vg.left(), vg.top() - titleHeight, vg.width(), titleHeight);
    if (corner_)
        corner_->setGeometry(vg.left() - indicatorWidth, vg.top() - titleHeight, indicatorWidth, titleHeight);
    footer_->setGeometry(vg.left() - indicatorWidth, vg.bottom() + 1, vg.width() + indicatorWidth, footerHeight);

    QSize size = viewport()->size();
    const QSize max = maximumViewportSize();
    if (max.width() >= titles->length() && max.height() >= indicator_->length())
        size = max;

    QScrollBar *sideways = horizontalScrollBar();
    sideways->setPageStep(size.width());
    sideways->setRange(0, std::max(0, titles->length() - size.width()));
    sideways->setSingleStep(std::max(size.width() / 20, 2));

    const int rows = indicator_->count();
    const int rowsInView = std::max(1, std::min(rows, size.height() / std::max(1, rowHeight_)));
    QScrollBar *updown = verticalScrollBar();
    updown->setRange(0, std::max(0, rows - rowsInView));
    updown->setPageStep(rowsInView);
    updown->setSingleStep(1);
    if (rowsInView >= rows)
        indicator_->setOffset(0);
    else
        indicator_->setOffsetToSectionPosition(updown->value());

    QAbstractItemView::updateGeometries();
    footer_->update();
}

int DBGrid::pageRows() const
{
    return std::max(1, viewport()->height() / std::max(1, rowHeight_));
}

QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const QModelIndex current = currentIndex();
    const int rows = model_->rowCount();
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
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return current;
    case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return current;
    case MoveNext:
    case MovePrevious:
        return current;
    }
    return model_->index(std::clamp(row, 0, rows - 1), current.column());
}

// Always the one whole row, whatever the modifiers: there is no way to select
// several rows or to leave the grid without a selected row.
QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    if (!index.isValid() || (event && event->type() == QEvent::MouseButtonRelease))
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (previous.isValid())
        indicator_->repaintRow(previous.row());
    if (current.isValid())
        indicator_->repaintRow(current.row());
    if (following_ || !current.isValid())
        return;
    store::Dataset *dataset = model_->dataset();
    if (!dataset || !dataset->active() || dataset->recNo() == current.row())
        return;
    const int row = current.row();
    if (!TApplication::guard([dataset, row] { dataset->moveTo(row); })) {
        // The cursor did not move: put the view back on it once the selection
        // model has finished with this change.
        QMetaObject::invokeMethod(this, [this] {
            if (store::Dataset *d = model_->dataset(); d && d->active())
                followCursor(d->recNo());
        }, Qt::QueuedConnection);
    }
}

void DBGrid::followCursor(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const QScopedValueRollback<bool> guard(following_, true);
    const QModelIndex current = currentIndex();
    const QModelIndex target = model_->index(row, current.isValid() ? current.column() : 0);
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
    setCurrentIndex(model_->index(std::clamp(row, 0, rows - 1), current.isValid() ? current.column() : 0));
}

void DBGrid::datasetOpened()
{
    open_ = true;
    count_ = model_->dataset()->recordCount();
    wheelRemainder_ = 0;
    followCursor(model_->dataset()->recNo());
    footer_->update();
    indicator_->viewport()->update();
    viewport()->update();
}

void DBGrid::datasetClosed()
{
    open_ = false;
    count_ = 0;
    footer_->update();
    indicator_->viewport()->update();
    viewport()->update();
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    // Nothing can be edited, inserted, deleted or copied from the list.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)
        || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::SelectAll)) {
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
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The wheel moves the current record, one record a notch, as the arrow keys do.
void DBGrid::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0 || event->angleDelta().x() != 0) {
        QTableView::wheelEvent(event);
        return;
    }
    event->accept();
    if (model_->rowCount() == 0 || !currentIndex().isValid())
        return;
    wheelRemainder_ += delta;
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0)
        moveToRow(currentIndex().row() - notches);
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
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
    if (open_ || !showGrid())
        return;
    // A closed list shows one empty row with its grid lines.
    QPainter painter(viewport());
    painter.setPen(gridLineColor());
    const QHeaderView *titles = horizontalHeader();
    const int bottom = rowHeight_ - 1;
    bool any = false;
    int left = 0;
    int right = 0;
    for (int column = 0; column < titles->count(); ++column) {
        if (titles->isSectionHidden(column))
            continue;
        const int x = titles->sectionViewportPosition(column);
        const int edge = x + titles->sectionSize(column) - 1;
        painter.drawLine(edge, 0, edge, bottom);
        left = any ? std::min(left, x) : x;
        right = any ? std::max(right, edge) : edge;
        any = true;
    }
    if (any)
        painter.drawLine(left, bottom, right, bottom);
}
