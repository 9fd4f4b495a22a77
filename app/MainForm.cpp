#include "app/MainForm.h"

#include "app/Application.h"
#include "app/DBGrid.h"
#include "app/DataSource.h"
#include "app/Messages.h"
#include "app/PreviewWindow.h"
#include "app/ProgressWindow.h"
#include "app/RunRecovery.h"
#include "app/RunTexts.h"
#include "app/SelectDirDialog.h"
#include "app/UndoTexts.h"
#include "ops/Modify.h"
#include "ops/Preview.h"
#include "ops/Reset.h"
#include "ops/Search.h"
#include "ops/Undo.h"
#include "platform/Path.h"
#include "store/Bytes.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"
#include "store/ShareDM.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// A control of the window: its name (its objectName too), its caption where
// it shows one, and where it stands at 96 dpi.
struct Control {
    const char *name;
    const char *caption; // UTF-8
    QRect geometry;
};

// The window's controls, left to right and top to bottom.
namespace layout {
constexpr Control Label1{"Label1", "目录范围：", {24, 24, 65, 21}};
constexpr Control Edit1{"Edit1", "", {88, 25, 313, 20}};
constexpr Control Button1{"Button1", "....", {408, 25, 25, 21}};
constexpr Control SpeedButton1{"SpeedButton1", "", {448, 25, 113, 48}};
constexpr Control SpeedButton2{"SpeedButton2", "", {568, 25, 113, 48}};
constexpr Control Label2{"Label2", "目标字符：", {24, 56, 65, 21}};
constexpr Control Edit2{"Edit2", "", {88, 57, 81, 20}};
constexpr Control Label3{"Label3", "改为：", {176, 56, 41, 21}};
constexpr Control Edit3{"Edit3", "", {216, 57, 81, 20}};
constexpr Control CheckBox1{"CheckBox1", "修改后删除原文件", {312, 58, 121, 17}};
constexpr Control DBGridEh1{"DBGridEh1", "", {24, 96, 657, 308}};
} // namespace layout

QString caption(const Control &control)
{
    return QString::fromUtf8(control.caption);
}

template <typename W> W *place(W *widget, const Control &control)
{
    widget->setObjectName(QLatin1String(control.name));
    widget->setGeometry(control.geometry);
    return widget;
}

QLabel *label(QWidget *parent, const Control &control)
{
    auto *l = place(new QLabel(caption(control), parent), control);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QToolButton *speedButton(QWidget *parent, const Control &control, QAction *action)
{
    auto *b = place(new QToolButton(parent), control);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(32, 32));
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(false);
    b->setToolTip(QString());
    return b;
}

// A busy cursor for as long as a handler runs, restored however it ends.
struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

TFormMain::TFormMain(const platform::CodePage &codePage, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      codePage_(codePage), longWork_(*this, codePage)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("澜岳文件名称批量修改器"));
    setFixedSize(705, 433);
    setFont(windowFont());
    makeBoxes();
    makeActions();
    makeList();
    nameControls();
    orderKeyboard();
    setAcceptDrops(true);
    connectHandlers();
}

void TFormMain::makeBoxes()
{
    Label1 = label(this, layout::Label1);
    Edit1 = place(new QLineEdit(this), layout::Edit1);
    Button1 = place(new QPushButton(caption(layout::Button1), this), layout::Button1);
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setAutoDefault(false);
    Label2 = label(this, layout::Label2);
    Edit2 = place(new QLineEdit(this), layout::Edit2);
    Label3 = label(this, layout::Label3);
    Edit3 = place(new QLineEdit(this), layout::Edit3);
    CheckBox1 = place(new QCheckBox(caption(layout::CheckBox1), this), layout::CheckBox1);
    // The caption stands left of the box.
    CheckBox1->setLayoutDirection(Qt::RightToLeft);
    CheckBox1->setCursor(Qt::PointingHandCursor);
}

void TFormMain::makeActions()
{
    ActionList1 = new QActionGroup(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    ActionList1->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    ActionSearch = new QAction(QIcon(QStringLiteral(":/binoculars.svg")), QStringLiteral("搜索文件"), ActionList1);
    ActionSearch->setObjectName(QStringLiteral("ActionSearch"));
    ActionBegin = new QAction(QIcon(QStringLiteral(":/sheetpen.svg")), QStringLiteral("修改文件"), ActionList1);
    ActionBegin->setObjectName(QStringLiteral("ActionBegin"));
    SpeedButton1 = speedButton(this, layout::SpeedButton1, ActionSearch);
    SpeedButton2 = speedButton(this, layout::SpeedButton2, ActionBegin);

    // The grid's menu items, with keys anywhere in the window; each starts
    // disabled, until the database or the boxes say it can act.
    struct MenuAction {
        QAction *TFormMain::*member;
        const char *name;
        QString caption;
        QList<QKeySequence> keys;
    };
    const MenuAction menu[] = {
        {&TFormMain::ActionUndo, "ActionUndo", QStringLiteral("撤销上次修改"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        // After an undo, the same run again; Ctrl+Y, or Ctrl+Shift+Z where
        // Ctrl+Z undoes.
        {&TFormMain::ActionRedo,
         "ActionRedo",
         QStringLiteral("重做上次修改"),
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
        {&TFormMain::ActionPreview,
         "ActionPreview",
         QStringLiteral("预览修改结果"),
         {QKeySequence(Qt::CTRL | Qt::Key_P)}},
        {&TFormMain::ActionFinish, "ActionFinish", QStringLiteral("结束上次未完成的修改"), {}},
    };
    for (const MenuAction &item : menu) {
        auto *action = new QAction(item.caption, this);
        action->setObjectName(QLatin1String(item.name));
        action->setShortcuts(item.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        addAction(action);
        this->*item.member = action;
    }
    ActionFinish->setVisible(false);
}

void TFormMain::makeList()
{
    // The list query is bound to the store's connection once the module is
    // handed over (setDataModule).
    ADOQuery1 = new store::Dataset(QStringLiteral("ADOQuery1"), nullptr, this);
    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(ADOQuery1);
    DBGridEh1 = place(new DBGrid(codePage_, this), layout::DBGridEh1);
    DBGridEh1->setDataSource(DataSource1);
    for (QAction *action : {ActionUndo, ActionRedo, ActionPreview, ActionFinish})
        DBGridEh1->addAction(action);
}

void TFormMain::nameControls()
{
    // Screen readers and automation tools find the controls by these names:
    // each box by its label. "...." says nothing when read aloud, so the
    // picker's button gets a name of its own; the others, their captions.
    const std::pair<QWidget *, QString> names[] = {
        {Edit1, Label1->text()},
        {Edit2, Label2->text()},
        {Edit3, Label3->text()},
        {Button1, QStringLiteral("选择目录")},
        {CheckBox1, CheckBox1->text()},
        {SpeedButton1, ActionSearch->text()},
        {SpeedButton2, ActionBegin->text()},
        {DBGridEh1, QStringLiteral("文件列表")},
    };
    for (const auto &[widget, name] : names)
        widget->setAccessibleName(name);
}

void TFormMain::orderKeyboard()
{
    QWidget *const order[] = {DBGridEh1, Edit1, Edit2, Edit3, Button1, CheckBox1};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    DBGridEh1->setFocus();
}

void TFormMain::connectHandlers()
{
    // An error a handler lets through ends that handler and is reported at
    // its boundary, never unwound through Qt's signal machinery. While long
    // work runs, no handler starts: the user's input is dropped meanwhile,
    // and a trigger that comes another way (a queued call) would otherwise
    // start a second piece of work inside the first.
    const auto handle = [this](auto *sender, auto signal, void (TFormMain::*handler)()) {
        connect(sender, signal, this, [this, handler] {
            if (!longWork_.busy())
                TApplication::guard([this, handler] { (this->*handler)(); });
        });
    };
    handle(Button1, &QPushButton::clicked, &TFormMain::Button1Click);
    handle(ActionSearch, &QAction::triggered, &TFormMain::ActionSearchExecute);
    handle(ActionBegin, &QAction::triggered, &TFormMain::ActionBeginExecute);
    handle(ActionUndo, &QAction::triggered, &TFormMain::ActionUndoExecute);
    handle(ActionRedo, &QAction::triggered, &TFormMain::ActionRedoExecute);
    handle(ActionPreview, &QAction::triggered, &TFormMain::ActionPreviewExecute);
    handle(ActionFinish, &QAction::triggered, &TFormMain::ActionFinishExecute);
    connect(DBGridEh1, &DBGrid::contextMenuAboutToShow, this, &TFormMain::updateUndoAction);
    connect(Edit2, &QLineEdit::textChanged, this, &TFormMain::updatePreviewAction);
    connect(Edit3, &QLineEdit::textChanged, this, &TFormMain::updatePreviewAction);
    connect(ADOQuery1, &store::Dataset::opened, this, &TFormMain::updatePreviewAction);
    connect(ADOQuery1, &store::Dataset::closed, this, &TFormMain::updatePreviewAction);
}

void TFormMain::setDataModule(TShareDataModule &module)
{
    dataModule_ = &module;
    ADOQuery1->setConnection(module.ADOConnection1);
}

RunRecovery TFormMain::recovery()
{
    return RunRecovery(*dataModule_->ADOConnection1, longWork_, codePage_);
}

TFormMain::~TFormMain() = default;

void TFormMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    TApplication::guard([this] { FormShow(); });
    updateUndoAction();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(windowPosition(frameGeometry().size(), screen->availableGeometry()));
    if (startedOnDirectory_)
        Edit2->setFocus();
    else
        DBGridEh1->setFocus();
}

void TFormMain::FormShow()
{
    // A failure of the recovery is reported on its own; the reset runs all
    // the same.
    TApplication::guard([this] { recovery().atStart(); });
    ops::disableEnabledRows(*dataModule_->ADOQueryTemp);
    RefreshFileList();
}

void TFormMain::ActionFinishExecute()
{
    recovery().endUnfinished();
    // A run the recovery finished can be undone from here on; the list is not
    // read again, as a recovery writes no row.
    updateUndoAction();
}

void TFormMain::updateUndoAction()
{
    std::optional<ops::UndoableRun> run;
    bool unproven = false;
    try {
        run = ops::undoableRun(*dataModule_->ADOConnection1);
        unproven = recovery().unfinishedStands();
    } catch (const store::DataError &) {
        // A database that cannot be read has nothing to undo or end; reading
        // the list reports it.
    }
    ActionUndo->setEnabled(run.has_value());
    // Offered only while there is such a run: most users never meet one.
    ActionFinish->setEnabled(unproven);
    ActionFinish->setVisible(unproven);
    // A redo makes the run again on the list the undo wrote: once the list
    // is another (a search, a run), there is nothing to redo.
    ActionRedo->setEnabled(redoOrigin_ && *redoOrigin_ == listOrigin_);
    ActionUndo->setText(undotexts::actionText(run));
}

void TFormMain::updatePreviewAction()
{
    ActionPreview->setEnabled(ADOQuery1->active() && !Edit2->text().isEmpty() && !Edit3->text().isEmpty());
}

void TFormMain::setStartDirectory(const std::string &directory)
{
    showPicked(directory);
    startedOnDirectory_ = true;
    if (shown_)
        Edit2->setFocus();
}

void TFormMain::showPicked(const std::string &directory)
{
    // As the picker does: the box keeps the bytes while it shows their text,
    // so that a name the code page cannot show still reaches the search.
    pickedText_ = codePage_.toUnicode(directory);
    pickedBytes_ = directory;
    Edit1->setText(pickedText_);
}

namespace {

// The one local folder that `data` carries, as the bytes of its path: a file
// manager writes a name's own bytes into the address, escaped, whatever the
// code page. Nullopt for anything else (files, several items, remote ones).
std::optional<std::string> droppedFolder(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return std::nullopt;
    const QUrl url = data->urls().front();
    if (!url.isLocalFile())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    std::string path = store::stringOf(bytes);
    if (path.empty() || path.find('\0') != std::string::npos || !platform::isDirectory(path))
        return std::nullopt;
    return path;
}

} // namespace

void TFormMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFolder(event->mimeData()))
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent *event)
{
    if (const std::optional<std::string> folder = droppedFolder(event->mimeData())) {
        showPicked(*folder);
        event->acceptProposedAction();
        Edit2->setFocus();
    }
}

void TFormMain::RefreshFileList()
{
    ReopenQuery(ADOQuery1, store::filetable::listQuery, store::filetable::openFailedText);
}

std::optional<std::string> TFormMain::text(const QLineEdit *edit) const
{
    return codePage_.encode(edit->text());
}

std::optional<std::string> TFormMain::directoryText() const
{
    if (!pickedText_.isNull() && Edit1->text() == pickedText_)
        return pickedBytes_;
    return text(Edit1);
}

void TFormMain::Button1Click()
{
    QString directory;
    if (SelectDirDialog::SelectDirectory(directory, codePage_, this)) {
        Edit1->setText(directory);
        pickedText_ = directory;
        pickedBytes_ = platform::currentDirectory();
    }
}

void TFormMain::ActionSearchExecute()
{
    using Outcome = ops::SearchResult::Outcome;
    redoOrigin_.reset();
    ActionRedo->setEnabled(false);
    // The work gets the boxes' contents as values: it runs on a thread of
    // its own and reaches no widget.
    const std::optional<std::string> directory = directoryText();
    const std::optional<std::string> target = text(Edit2);
    store::Dataset &scratch = *dataModule_->ADOQueryTemp;
    const std::optional<ops::SearchResult> searched =
        longWork_.run(runtexts::searchingCaption(), LongWork::Kind::Search, [&](ops::Progress &progress) {
            return ops::searchFiles(scratch, directory, target, codePage_, &progress);
        });
    if (!searched)
        return;
    const ops::SearchResult &result = *searched;
    switch (result.outcome) {
    case Outcome::EmptyDirectory:
        messages().showMessage(runtexts::emptyBoxText(ops::Box::Directory));
        return;
    case Outcome::EmptyTarget:
        messages().showMessage(runtexts::emptyBoxText(ops::Box::Target));
        return;
    case Outcome::Listed:
        listOrigin_ = result.origin();
        break;
    case Outcome::NotStarted:
        messages().showMessage(runtexts::directoryFailedText(result.code));
        break;
    }
    RefreshFileList();
}

bool TFormMain::confirmListFolder()
{
    // A list of no known folder is refused by the run itself; an empty box
    // names no other folder.
    if (!ops::isListFrom(store::filetable::rowsOf(*ADOQuery1), listOrigin_) || Edit1->text().isEmpty())
        return true;
    const std::optional<std::string> typed = directoryText();
    if (typed && platform::sameDirectory(*typed, listOrigin_.directory))
        return true;
    const QString listed = runtexts::folderText(listOrigin_.directory, codePage_);
    const QString inBox = typed ? codePage_.toUnicode(*typed) : Edit1->text();
    return messages().ask(runtexts::otherFolderQuestion(listed, inBox), Messages::Buttons::YesNoDefaultNo);
}

bool TFormMain::listIsIn(const std::string &directory) const
{
    return listOrigin_.directory.empty() || directory == listOrigin_.directory
           || platform::sameDirectory(directory, listOrigin_.directory);
}

void TFormMain::ActionBeginExecute()
{
    if (confirmListFolder())
        beginRun();
}

void TFormMain::beginRun()
{
    // The run reads the grid's snapshot in place: nothing reopens it while
    // the run goes on, as the main window takes no input meanwhile.
    const store::filetable::ListedRows rows = store::filetable::rowsOf(*ADOQuery1);
    const ops::ListOrigin origin = listOrigin_;
    const std::optional<std::string> target = text(Edit2);
    const std::optional<std::string> replacement = text(Edit3);
    const bool deleteOld = CheckBox1->isChecked();
    store::Connection &connection = *dataModule_->ADOConnection1;
    runModify([&](ops::Progress *progress) {
        return ops::modifyListedFiles(connection, rows, origin, target, replacement, deleteOld, codePage_, progress);
    });
}

void TFormMain::runModify(const std::function<ops::ModifyResult(ops::Progress *)> &run, const QStringList &named)
{
    std::optional<ops::ModifyResult> result;
    try {
        result = longWork_.run(runtexts::modifyingCaption(), LongWork::Kind::Modify,
                               [&](ops::Progress &progress) { return run(&progress); });
    } catch (const store::DataError &) {
        // Rows the run wrote may never have reached the table (a commit
        // that failed), so the list is read again to show what the table
        // holds before the error is reported.
        RefreshFileList();
        redoOrigin_.reset();
        updateUndoAction();
        DBGridEh1->setFocus();
        throw;
    }
    // Any run, a redo too, leaves nothing to redo.
    redoOrigin_.reset();
    if (!result)
        return;
    // Ctrl+Z and Ctrl+Y now mean the run: in an edit box they would take
    // back its typing instead.
    DBGridEh1->setFocus();
    showRunResult(*result, named);
}

void TFormMain::showRunResult(const ops::ModifyResult &result, const QStringList &named)
{
    using Outcome = ops::ModifyResult::Outcome;
    updateUndoAction();
    const auto show = [&](const QString &message) {
        messages().showMessage(undotexts::afterFirstLine(message, named));
    };
    switch (result.outcome) {
    case Outcome::NothingListed:
        return;
    case Outcome::DataFailed:
    case Outcome::CopyFailed:
        // The list is read again, its cursor on the row that failed.
        RefreshFileList();
        if (result.failedRow && ADOQuery1->active())
            ADOQuery1->moveTo(store::filetable::rowOf(*ADOQuery1, *result.failedRow));
        break;
    case Outcome::Cancelled:
        show(runtexts::cancelledText());
        return;
    case Outcome::Finished:
        RefreshFileList();
        if (result.oldFilesKept > 0)
            messages().showMessage(runtexts::keptOldText(result, codePage_));
        show(runtexts::finishedText());
        return;
    case Outcome::EmptyTarget:
    case Outcome::EmptyReplacement:
    case Outcome::UnknownDirectory:
    case Outcome::JournalBusy:
    case Outcome::Unfinished:
        break;
    }
    show(runtexts::runStopMessage(result, codePage_));
}

void TFormMain::ActionUndoExecute()
{
    // A run of an earlier start may be long forgotten, and one of another
    // folder than the list's is not what the window shows: one key press
    // would take back all of it, so the user is told what and asked first.
    const std::optional<ops::UndoableRun> run = ops::undoableRun(*dataModule_->ADOConnection1);
    if (!run)
        return;
    if ((!run->madeByThisProcess || !listIsIn(run->directory))
        && !messages().ask(undotexts::question(*run, codePage_), Messages::Buttons::OkCancel))
        return;
    store::Dataset &scratch = *dataModule_->ADOQueryTemp;
    std::optional<ops::UndoResult> undone;
    try {
        undone = longWork_.run(undotexts::undoingCaption(), LongWork::Kind::Other,
                               [&](ops::Progress &progress) { return ops::undoLastRun(scratch, &progress); });
    } catch (const store::DataError &) {
        // The files may be back and the table half written: the list
        // shows what the table holds, and belongs to no directory.
        listOrigin_ = {};
        RefreshFileList();
        updateUndoAction();
        DBGridEh1->setFocus();
        throw;
    }
    if (!undone || undone->outcome == ops::UndoResult::Outcome::NothingToUndo)
        return;
    DBGridEh1->setFocus();
    const ops::UndoResult &result = *undone;
    if (result.outcome == ops::UndoResult::Outcome::Damaged) {
        updateUndoAction();
        messages().showMessage(undotexts::damagedText());
        return;
    }
    if (result.outcome == ops::UndoResult::Outcome::FolderReplaced) {
        updateUndoAction();
        messages().showMessage(undotexts::replacedFolder(result.origin.directory, codePage_));
        return;
    }
    listOrigin_ = result.origin;
    redoOrigin_ = result.outcome == ops::UndoResult::Outcome::Undone && result.listed > 0
                      ? std::optional<ops::ListOrigin>(result.origin)
                      : std::nullopt;
    RefreshFileList();
    updateUndoAction();
    messages().showMessage(
        undotexts::undone(result.kept, result.keptFiles, result.restoredFiles, run->directory, run->files, codePage_));
}

void TFormMain::ActionRedoExecute()
{
    // The run is made again on the list the undo wrote, in the folder the
    // undo's message named: the directory box has no say in it.
    if (!redoOrigin_ || *redoOrigin_ != listOrigin_)
        return;
    const store::filetable::ListedRows rows = store::filetable::rowsOf(*ADOQuery1);
    const ops::ListOrigin origin = listOrigin_;
    store::Connection &connection = *dataModule_->ADOConnection1;
    runModify([&](ops::Progress *progress) { return ops::redoLastRun(connection, rows, origin, codePage_, progress); },
              undotexts::folderLines(origin.directory, rows.size(), codePage_));
}

void TFormMain::ActionPreviewExecute()
{
    const store::filetable::ListedRows rows = store::filetable::rowsOf(*ADOQuery1);
    std::unique_ptr<ops::Preview> preview;
    {
        BusyCursor busy;
        preview = std::make_unique<ops::Preview>(rows, listOrigin_, text(Edit2), text(Edit3), CheckBox1->isChecked(),
                                                 codePage_);
    }
    std::vector<std::size_t> unticked;
    {
        PreviewWindow window(*preview, codePage_, this);
        if (window.exec() != QDialog::Accepted)
            return;
        unticked = window.unticked();
    }
    preview.reset();
    if (!confirmListFolder())
        return;
    // The rows unticked leave the list as a search that no longer found them
    // would make them: the grid and its count show the list the run acts on.
    if (!unticked.empty()) {
        listOrigin_ = ops::leaveOut(*dataModule_->ADOConnection1, rows, listOrigin_, unticked);
        RefreshFileList();
    }
    // The run looks at every name again: the preview promises nothing that
    // changed on the disk since it was made.
    beginRun();
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    if (!longWork_.busy()) {
        QWidget::closeEvent(event);
        return;
    }
    // The window goes once the work has ended, never half-way through it.
    event->ignore();
    longWork_.closeRequested();
}
