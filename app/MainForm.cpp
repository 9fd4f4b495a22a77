#include "app/MainForm.h"

#include "app/Application.h"
#include "app/DBGrid.h"
#include "app/DataSource.h"
#include "app/Messages.h"
#include "app/PreviewWindow.h"
#include "app/ProgressWindow.h"
#include "app/RunTexts.h"
#include "app/SelectDirDialog.h"
#include "app/UndoTexts.h"
#include "ops/Modify.h"
#include "ops/Preview.h"
#include "ops/Recovery.h"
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
#include <memory>

namespace {

template <typename W> W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top, int width)
{
    auto *l = place(new QLabel(text, parent), name, left, top, width, 21);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// A busy cursor for as long as a handler runs, restored however it ends.
struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The journal is not what the program writes: nothing was done on its
// strength, and it is dropped.
QString damagedText()
{
    return QStringLiteral("上次修改的记录已损坏，未作任何更改");
}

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

    Label1 = label(this, "Label1", QStringLiteral("目录范围："), 24, 24, 65);
    Edit1 = place(new QLineEdit(this), "Edit1", 88, 25, 313, 20);
    Button1 = place(new QPushButton(QStringLiteral("...."), this), "Button1", 408, 25, 25, 21);
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setAutoDefault(false);
    Label2 = label(this, "Label2", QStringLiteral("目标字符："), 24, 56, 65);
    Edit2 = place(new QLineEdit(this), "Edit2", 88, 57, 81, 20);
    Label3 = label(this, "Label3", QStringLiteral("改为："), 176, 56, 41);
    Edit3 = place(new QLineEdit(this), "Edit3", 216, 57, 81, 20);
    CheckBox1 = place(new QCheckBox(QStringLiteral("修改后删除原文件"), this), "CheckBox1", 312, 58, 121, 17);
    // The caption stands left of the box.
    CheckBox1->setLayoutDirection(Qt::RightToLeft);
    CheckBox1->setCursor(Qt::PointingHandCursor);

    ActionList1 = new QActionGroup(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    ActionList1->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    ActionSearch = new QAction(QIcon(QStringLiteral(":/binoculars.svg")), QStringLiteral("搜索文件"), ActionList1);
    ActionSearch->setObjectName(QStringLiteral("ActionSearch"));
    ActionBegin = new QAction(QIcon(QStringLiteral(":/sheetpen.svg")), QStringLiteral("修改文件"), ActionList1);
    ActionBegin->setObjectName(QStringLiteral("ActionBegin"));
    // The grid's menu items, with keys anywhere in the window; each starts
    // disabled, until the database or the boxes say it can act.
    const auto windowAction = [this](const char *name, const QString &text, const QList<QKeySequence> &keys) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        addAction(action);
        return action;
    };
    ActionUndo = windowAction("ActionUndo", QStringLiteral("撤销上次修改"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    // After an undo, the same run again; Ctrl+Y, or Ctrl+Shift+Z where
    // Ctrl+Z undoes.
    ActionRedo = windowAction("ActionRedo", QStringLiteral("重做上次修改"),
                              {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    ActionPreview = windowAction("ActionPreview", QStringLiteral("预览修改结果"), {QKeySequence(Qt::CTRL | Qt::Key_P)});
    ActionFinish = windowAction("ActionFinish", QStringLiteral("结束上次未完成的修改"), {});
    ActionFinish->setVisible(false);

    const auto speedButton = [this](const char *name, QAction *action, int left) {
        auto *b = place(new QToolButton(this), name, left, 25, 113, 48);
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(32, 32));
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(false);
        b->setToolTip(QString());
        return b;
    };
    SpeedButton1 = speedButton("SpeedButton1", ActionSearch, 448);
    SpeedButton2 = speedButton("SpeedButton2", ActionBegin, 568);

    ADOQuery1 = new store::Dataset(QStringLiteral("ADOQuery1"), nullptr, this);
    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(ADOQuery1);
    DBGridEh1 = place(new DBGrid(codePage_, this), "DBGridEh1", 24, 96, 657, 308);
    DBGridEh1->setDataSource(DataSource1);
    DBGridEh1->addAction(ActionUndo);
    DBGridEh1->addAction(ActionRedo);
    DBGridEh1->addAction(ActionPreview);
    DBGridEh1->addAction(ActionFinish);

    // Screen readers and automation tools find the controls by these names:
    // each box by its label. "...." says nothing when read aloud, so the
    // picker's button gets a name of its own; the others, their captions.
    Edit1->setAccessibleName(Label1->text());
    Edit2->setAccessibleName(Label2->text());
    Edit3->setAccessibleName(Label3->text());
    Button1->setAccessibleName(QStringLiteral("选择目录"));
    CheckBox1->setAccessibleName(CheckBox1->text());
    SpeedButton1->setAccessibleName(ActionSearch->text());
    SpeedButton2->setAccessibleName(ActionBegin->text());
    DBGridEh1->setAccessibleName(QStringLiteral("文件列表"));

    setTabOrder(DBGridEh1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Button1);
    setTabOrder(Button1, CheckBox1);
    DBGridEh1->setFocus();
    setAcceptDrops(true);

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
    TApplication::guard([this] { recoverInterruptedRun(); });
    ops::disableEnabledRows(*ShareDataModule->ADOQueryTemp);
    RefreshFileList();
}

void TFormMain::recoverInterruptedRun()
{
    const std::optional<ops::RecoveryResult> result = runRecovery(store::RunJournal::Unproven::Leave);
    if (!result)
        return;
    if (result->outcome == ops::RecoveryResult::Outcome::OwnerUnknown)
        endUnprovenRun();
    else
        showRecoveryResult(*result);
}

std::optional<ops::RecoveryResult> TFormMain::runRecovery(store::RunJournal::Unproven unproven)
{
    store::Connection &connection = *ShareDataModule->ADOConnection1;
    // Whether the run is finished or taken back is known only at its end.
    return longWork_.run(QStringLiteral("正在结束上次未完成的修改…"), LongWork::Kind::Other,
                         [&](ops::Progress &progress) {
                             return ops::recoverInterruptedRun(connection, &progress, unproven);
                         });
}

// A run whose program cannot be proven to have ended (a journal of a
// version that recorded no owner, a database on a shared folder, a system
// without a machine id) would otherwise refuse every run and undo for good:
// the user, who can tell, says whether another copy is at work on it.
void TFormMain::endUnprovenRun()
{
    if (!messages().ask(runtexts::unprovenOwnerQuestion(), Messages::Buttons::YesNoDefaultNo))
        return;
    const std::optional<ops::RecoveryResult> result = runRecovery(store::RunJournal::Unproven::TakeOver);
    if (!result)
        return;
    showRecoveryResult(*result);
}

// A run of this program that a failure of the journal left unfinished is
// ended as a start ends it, with no question: no other program can be at
// work on it. Any other unfinished run is one whose program is unproven.
void TFormMain::endUnfinishedRun()
{
    bool own = false;
    try {
        own = store::RunJournal(*ShareDataModule->ADOConnection1).unfinishedOfThisProcess();
    } catch (const store::DataError &) {
        // Reading the journal again reports it.
    }
    if (!own) {
        endUnprovenRun();
        return;
    }
    const std::optional<ops::RecoveryResult> result = runRecovery(store::RunJournal::Unproven::Leave);
    if (!result)
        return;
    showRecoveryResult(*result);
    // A run whose folder was replaced can be ended by nothing but its folder
    // coming back; where the user knows it will not, the record goes, so that
    // the program can run again, and nothing in the folder is touched.
    if (result->outcome == ops::RecoveryResult::Outcome::FolderReplaced
        && messages().ask(undotexts::giveUpQuestion(), Messages::Buttons::YesNoDefaultNo))
        store::RunJournal(*ShareDataModule->ADOConnection1).discard();
}

void TFormMain::ActionFinishExecute()
{
    endUnfinishedRun();
    // A run finished or taken back may now be undone; the rows are as they
    // were, as a recovery writes none.
    updateUndoAction();
}

void TFormMain::showRecoveryResult(const ops::RecoveryResult &result)
{
    using Outcome = ops::RecoveryResult::Outcome;
    switch (result.outcome) {
    case Outcome::Nothing:
        return;
    case Outcome::RunUndone:
    case Outcome::RunFinished:
    case Outcome::UndoFinished:
    case Outcome::FolderReplaced:
        messages().showMessage(undotexts::recovered(result, codePage_));
        return;
    case Outcome::Damaged:
        messages().showMessage(damagedText());
        return;
    case Outcome::OwnerUnknown:
        messages().showMessage(runtexts::runStopText({ops::ModifyResult::Outcome::JournalBusy}));
        return;
    }
}

void TFormMain::updateUndoAction()
{
    std::optional<ops::UndoableRun> run;
    bool unproven = false;
    try {
        run = ops::undoableRun(*ShareDataModule->ADOConnection1);
        const store::RunJournal journal(*ShareDataModule->ADOConnection1);
        unproven = journal.unfinishedOfUnprovenOwner() || journal.unfinishedOfThisProcess();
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
    store::Dataset &scratch = *ShareDataModule->ADOQueryTemp;
    const std::optional<ops::SearchResult> searched =
        longWork_.run(QStringLiteral("正在搜索文件…"), LongWork::Kind::Search, [&](ops::Progress &progress) {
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
        messages().showMessage(QStringLiteral("目录打开失败，失败号为：") + QString::number(result.code));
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
    store::Connection &connection = *ShareDataModule->ADOConnection1;
    runModify([&](ops::Progress *progress) {
        return ops::modifyListedFiles(connection, rows, origin, target, replacement, deleteOld, codePage_, progress);
    });
}

void TFormMain::runModify(const std::function<ops::ModifyResult(ops::Progress *)> &run, const QStringList &named)
{
    std::optional<ops::ModifyResult> result;
    try {
        result = longWork_.run(QStringLiteral("正在修改文件…"), LongWork::Kind::Modify,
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
        show(QStringLiteral("修改已取消"));
        return;
    case Outcome::Finished:
        RefreshFileList();
        if (result.oldFilesKept > 0)
            messages().showMessage(runtexts::keptOldText(result, codePage_));
        show(QStringLiteral("文件名称修改成功"));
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
    const std::optional<ops::UndoableRun> run = ops::undoableRun(*ShareDataModule->ADOConnection1);
    if (!run)
        return;
    if ((!run->madeByThisProcess || !listIsIn(run->directory))
        && !messages().ask(undotexts::question(*run, codePage_), Messages::Buttons::OkCancel))
        return;
    store::Dataset &scratch = *ShareDataModule->ADOQueryTemp;
    std::optional<ops::UndoResult> undone;
    try {
        undone = longWork_.run(QStringLiteral("正在撤销上次修改…"), LongWork::Kind::Other,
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
        messages().showMessage(damagedText());
        return;
    }
    if (result.outcome == ops::UndoResult::Outcome::FolderReplaced) {
        updateUndoAction();
        messages().showMessage(undotexts::replacedText() + QLatin1Char('\n')
                               + codePage_.toUnicode(result.origin.directory));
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
    store::Connection &connection = *ShareDataModule->ADOConnection1;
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
        listOrigin_ = ops::leaveOut(*ShareDataModule->ADOConnection1, rows, listOrigin_, unticked);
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
