#pragma once

#include "app/LongWork.h"
#include "ops/ListOrigin.h"
#include "ops/Modify.h"
#include "platform/CodePage.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QActionGroup;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class DataSource;
class DBGrid;
class RunRecovery;
class TShareDataModule;
namespace store {
class Dataset;
}

// The main window. The handlers read the boxes, call the operations with plain
// values and show the outcome.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    // Names and the boxes' texts are in `codePage`; the list and the directory
    // dialog show names through it too.
    explicit TFormMain(const platform::CodePage &codePage, QWidget *parent = nullptr);
    ~TFormMain() override;

    // The store's module the window works through, handed over once it
    // exists (the program makes the window first) and before the window
    // shows: its connection holds the list and the journal, its scratch
    // query serves the search, the start-up reset and the undo. The list
    // query is bound to its connection here. Not owned; it outlives the
    // window.
    void setDataModule(TShareDataModule &module);

    QLabel *Label1;
    QLineEdit *Edit1;
    QPushButton *Button1;
    QLabel *Label2;
    QLineEdit *Edit2;
    QLabel *Label3;
    QLineEdit *Edit3;
    QCheckBox *CheckBox1;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButton2;
    DBGrid *DBGridEh1;
    QActionGroup *ActionList1;
    QAction *ActionSearch;
    QAction *ActionBegin;
    // "撤销上次修改": Ctrl+Z anywhere in the window but an edit box, which
    // keeps the key for its own typing, and the grid's context menu.
    QAction *ActionUndo;
    // "重做上次修改": makes the run an undo took back again.
    QAction *ActionRedo;
    // "预览修改结果": Ctrl+P and the grid's context menu; enabled while the
    // list is open and both the target and the replacement box hold text.
    QAction *ActionPreview;
    // "结束上次未完成的修改": the grid's context menu, while an unfinished run
    // stands whose program cannot be proven to have ended; asks first.
    QAction *ActionFinish;
    DataSource *DataSource1;
    store::Dataset *ADOQuery1;

    void FormShow();
    void Button1Click();
    void ActionSearchExecute();
    void ActionBeginExecute();
    void ActionUndoExecute();
    void ActionRedoExecute();
    void ActionPreviewExecute();
    void ActionFinishExecute();
    void RefreshFileList();

    // The directory the program was started with (`namelot DIR`), put into
    // the directory box as its bytes stand; the keyboard then starts in the
    // target box, the next thing to fill in.
    void setStartDirectory(const std::string &directory);

    // Whether long work (a search, a run, an undo, a recovery) is under way.
    bool working() const { return longWork_.busy(); }

    const platform::CodePage &codePage() const { return codePage_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A folder dragged from a file manager and dropped on the window fills
    // the directory box.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The tests read the list's directory through it.
    friend struct MainFormTestAccess;

    // The directory the current list was enumerated from, absolute; the
    // modify run resolves the listed names against it.
    const std::string &listedDirectory() const { return listOrigin_.directory; }
    // A box's text in the code page's bytes; nullopt when it holds a
    // character the code page cannot represent.
    std::optional<std::string> text(const QLineEdit *edit) const;
    std::optional<std::string> directoryText() const;
    // The constructor's parts: the boxes and their labels, the actions and
    // the buttons that show two of them, the list, the names assistive tools
    // read, the keyboard's order, the handlers.
    void makeBoxes();
    void makeActions();
    void makeList();
    void nameControls();
    void orderKeyboard();
    void connectHandlers();
    // What ends an unfinished run, through the module's connection.
    RunRecovery recovery();
    // Enables the undo while the journal holds a run to take back.
    void updateUndoAction();
    // A modify run (or a redo) under the progress window, then its outcome,
    // `named` after the first line of its message; the keyboard is in the
    // list afterwards.
    void runModify(const std::function<ops::ModifyResult(ops::Progress *)> &run, const QStringList &named = {});
    // The run acts on the list's folder, never on the directory box's: while
    // the box names another directory, the user is asked first. True to go on.
    bool confirmListFolder();
    // Whether `directory` is the list's folder (or the list has none).
    bool listIsIn(const std::string &directory) const;
    // The run on the list as it stands, after any question.
    void beginRun();
    // Shows how a modify run (or a redo) ended.
    void showRunResult(const ops::ModifyResult &result, const QStringList &named);
    void updatePreviewAction();

    platform::CodePage codePage_;
    TShareDataModule *dataModule_ = nullptr;
    LongWork longWork_;
    ops::ListOrigin listOrigin_;
    // The list an undo wrote, while its run can be made again.
    std::optional<ops::ListOrigin> redoOrigin_;
    // The picked directory's own bytes, for as long as the directory box
    // shows what the picker put there: a name the code page cannot show
    // would not survive the round trip through the box's text.
    QString pickedText_;
    std::string pickedBytes_;
    bool shown_ = false;
    // Started with a folder: the keyboard starts in the target box.
    bool startedOnDirectory_ = false;
    // Puts a folder's bytes into the directory box.
    void showPicked(const std::string &directory);
};
