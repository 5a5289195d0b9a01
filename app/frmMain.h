// The main window: nine count fields, two book check boxes, the "Generate" button, the result
// list and the File menu. A thin shell: its three handlers run the Generate command, show the
// About window and end the program; the spellbook logic reaches the controls only through the
// five GenerateWindow operations.
// Members in both windows: a control by its design name (Command1, chkTome); others end in _.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "catalogue/SpellLevel.h"
#include "generate/GenerateWindow.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace vellomir {

class MainWindowSpeech;
class frmAbout;

class frmMain : public QMainWindow, public GenerateWindow {
    Q_OBJECT

public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

protected:
    // Closing the main window while About stays open activates About, which a window manager
    // need not do for a window without a task-bar entry: a keyboard user could not reach it.
    void closeEvent(QCloseEvent* event) override;
    // Return and Enter press the focused Generate button, as on Windows; it is no default
    // button, so Enter in a count field still presses nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab, then what a screen reader needs told once the new focus is.
    bool focusNextPrevChild(bool next) override;

private slots:
    void Command1_Click();
    void mnuFileAbout_Click();
    void mnuFileExit_Click();

private:
    // GenerateWindow: what the Generate command may do to the controls.
    std::string ReadCountText(int level) const override;
    void ReplaceCountText(int level, std::string_view text) override;
    BookStates ReadBookStates() const override;
    void ClearList() override;
    void AppendLine(std::string_view text) override;

    QLineEdit* CountField(int level) const;

    PerLevel<QLineEdit*> countFields_{};  // txt1st ... txt9th
    QPushButton* Command1 = nullptr;
    QCheckBox* chkTome = nullptr;
    QCheckBox* chkSam = nullptr;
    QListWidget* lstSpells = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuFileAbout = nullptr;
    QAction* mnuFileBar1 = nullptr;
    QAction* mnuFileExit = nullptr;

    std::unique_ptr<MainWindowSpeech> speech_;  // what a screen reader is told of the window
    QStringList appended_;                      // the lines of the Generate under way
    QPointer<frmAbout> about_;
};

}  // namespace vellomir
