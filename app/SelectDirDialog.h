#pragma once

#include "platform/CodePage.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

// The program's directory chooser. It opens in the working directory and moves
// the working directory to every directory that it shows, so that after OK the
// working directory is the chosen one; Cancel does not move it back. The user
// moves only between existing directories (a volume from the volume list, or a
// directory opened from the directory list); there is no box to type a path.
class SelectDirDialog : public QDialog {
    Q_OBJECT
public:
    // Names are shown through `codePage`.
    explicit SelectDirDialog(const platform::CodePage &codePage, QWidget *parent = nullptr);

    // Shows the dialog modally. On OK, sets `directory` to the full path of the
    // directory shown and returns true; otherwise leaves `directory` as it was
    // and returns false.
    static bool SelectDirectory(QString &directory, const platform::CodePage &codePage, QWidget *parent);

    // The directory shown, as the working directory reads: a full path that
    // ends in "/" only at the root.
    QString directory() const;

    // Opens an entry of the directory list by its shown name, as a double-click
    // does (".." goes up). A name the list does not hold is tried as it stands.
    // On failure the platform's message is shown, the dialog stays where it was,
    // and false is returned.
    bool openEntry(const QString &name);

    // Moves to the root of a mounted volume, as choosing it in the volume list
    // does; fails like openEntry.
    bool chooseVolume(const QString &rootPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool moveTo(const std::string &path);
    void openItem(QListWidgetItem *item);
    void showWorkingDirectory();
    void listEntries();
    void fillVolumes();
    void selectVolumeOfPath();

    platform::CodePage codePage_;
    // The directory shown, as bytes from the working directory: an absolute
    // path, or empty before the first one is shown.
    std::string path_;
    QComboBox *volumeList_;
    QLabel *pathLabel_;
    QListWidget *directoryList_;
    QListWidget *fileList_;
};
