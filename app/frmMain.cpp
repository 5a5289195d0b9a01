/*
 * Builds the main window, lays its controls out on a twip grid and connects the button and menu
 * entries to their handlers. A press of the button hands the window itself to a GenerateCommand,
 * which works on the controls through the GenerateWindow overrides here. Lines it appends gather
 * in appended_ and reach the list once Run() returns; the report then goes to speech_ and, on
 * failure, to a message box. The About window is made on demand and watched through about_, since
 * it deletes itself when closed.
 */
#include "app/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <limits>
#include <vector>

#include "app/DecimalSeparator.h"
#include "app/MakeControl.h"
#include "app/ProgramInfo.h"
#include "app/TwipLayout.h"
#include "app/WindowFrame.h"
#include "app/accessibility/WindowSpeech.h"
#include "app/frmAbout.h"
#include "catalogue/SpellLevel.h"
#include "generate/GenerateCommand.h"
#include "generate/LevelName.h"

namespace vellomir {
namespace {

// Levels 1 to 5 down the left column, 6 to 9 down the right, each label under its field.
TwipRect CountFieldRect(int level) {
    // Level 7, for example, gives column 1 and row 1, so left is 158 + 1200 = 1358 and top is 105
    // + 720 = 825.
    const int column = level <= 5 ? 0 : 1;
    const int row = level <= 5 ? level - 1 : level - 6;
    return {158 + column * 1200, 105 + row * 720, 975, 285};
}

// A field is 285 high, so a label 360 below its top leaves a gap of 75. For level 1 the label
// spans 465 to 720, clear of the level 2 field at 825.
TwipRect LabelRect(int level) {
    TwipRect rect = CountFieldRect(level);
    rect.top += 360;
    rect.height = 255;
    return rect;
}

// The button fills the fifth row that levels 6 to 9 leave free: 2985 is 105 + 4 * 720, and the
// height 615 reaches the bottom of the level 5 label beside it.
constexpr TwipRect kCommand1 = {1358, 2985, 975, 615};
constexpr TwipRect kChkTome = {158, 3720, 1935, 195};
constexpr TwipRect kChkSam = {158, 3960, 2175, 255};
constexpr TwipRect kLstSpells = {2558, 105, 3375, 4155};
constexpr int kClientWidth = 6090;
constexpr int kClientHeight = 4365;

}  // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmMain");
    setWindowTitle("Vellomir");
    setWindowFlags(MainWindowFrame());

    auto* client = MakeControl<QWidget>("frmMainClient", this);
    setCentralWidget(client);

    std::vector<TwipPlacement> fitted;
    for (const int level : kLevels) {
        const QString caption = QString::fromStdString(LevelCaption(level));
        auto* field =
            MakeControl<QLineEdit>("txt" + QString::fromLatin1(LevelOrdinal(level)), client);
        MainWindowSpeech::CountFieldMade(*field);  // first: setting the field up tells it
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // QLineEdit cuts text at 32767 characters by default, which would also shorten what
        // ReplaceCountText sets.
        field->setMaxLength(std::numeric_limits<int>::max());
        countFields_[LevelIndex(level)] = field;
        fitted.push_back({field, CountFieldRect(level)});

        auto* label = MakeControl<QLabel>("Label" + QString::number(level), caption, client);
        label->setAlignment(Qt::AlignCenter);
        label->setBuddy(field);  // the field's spoken label; the caption has no access key
        fitted.push_back({label, LabelRect(level)});
    }

    Command1 = MakeControl<QPushButton>("Command1", "Generate", client);
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    Command1->installEventFilter(this);
    chkTome = MakeControl<QCheckBox>("chkTome", "Include Tome of Magic", client);
    chkSam = MakeControl<QCheckBox>("chkSam", "Include Spells and Magic", client);
    fitted.insert(fitted.end(), {{Command1, kCommand1}, {chkTome, kChkTome}, {chkSam, kChkSam}});

    lstSpells = MakeControl<QListWidget>("lstSpells", client);
    MainWindowSpeech::ListMade(*lstSpells);  // first, as for the count fields
    lstSpells->setAccessibleName("Spellbook");
    lstSpells->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSpells->setSortingEnabled(false);
    lstSpells->setTabKeyNavigation(false);
    lstSpells->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstSpells->setUniformItemSizes(true);  // one line of text each

    const TwipPlacement list[] = {{lstSpells, kLstSpells}};
    const TwipGeometry geometry = LayOut(fitted, list);
    client->setFixedSize(geometry.ToPixels(kClientWidth, kClientHeight));

    mnuFile = menuBar()->addMenu("&File");
    mnuFile->setObjectName("mnuFile");
    mnuFileAbout = mnuFile->addAction("&About");
    mnuFileAbout->setObjectName("mnuFileAbout");
    mnuFileBar1 = mnuFile->addSeparator();
    mnuFileBar1->setObjectName("mnuFileBar1");
    mnuFileExit = mnuFile->addAction("E&xit");
    mnuFileExit->setObjectName("mnuFileExit");

    // Tab walks the fields, the button, the list and the boxes, then wraps to txt1st.
    std::vector<QWidget*> focusOrder(countFields_.begin(), countFields_.end());
    focusOrder.insert(focusOrder.end(), {Command1, lstSpells, chkTome, chkSam});
    // Without these links Tab would follow the order of creation and reach the boxes before the
    // list.
    for (std::size_t i = 1; i < focusOrder.size(); ++i) {
        setTabOrder(focusOrder[i - 1], focusOrder[i]);
    }
    countFields_.front()->setFocus();

    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(mnuFileAbout, &QAction::triggered, this, &frmMain::mnuFileAbout_Click);
    connect(mnuFileExit, &QAction::triggered, this, &frmMain::mnuFileExit_Click);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Made last, from finished controls. Command1_Click and focusNextPrevChild use speech_ without
    // a null check, so neither may run before this.
    speech_ = std::make_unique<MainWindowSpeech>(*this, *lstSpells, *Command1);
}

frmMain::~frmMain() {
    // The About window has no parent to delete it. If it was closed and deleted earlier, the
    // QPointer is null and this does nothing.
    delete about_;
}

QLineEdit* frmMain::CountField(int level) const {
    return countFields_[LevelIndex(level)];
}

std::string frmMain::ReadCountText(int level) const {
    return CountField(level)->text().toStdString();
}

void frmMain::ReplaceCountText(int level, std::string_view text) {
    // The length is passed along because a string_view need not end in a null character.
    CountField(level)->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Spelled out case by case because Qt's own numbers differ: PartiallyChecked is 1 and Checked is 2
// there, so a plain cast would swap them. The result holds chkTome first, then chkSam.
BookStates frmMain::ReadBookStates() const {
    auto state = [](const QCheckBox* box) -> std::int16_t {
        switch (box->checkState()) {
            case Qt::Unchecked:
                return 0;
            case Qt::Checked:
                return 1;
            case Qt::PartiallyChecked:
                return 2;
        }
        return 0;
    };
    return {state(chkTome), state(chkSam)};
}

// Drops the gathered lines as well as the shown ones, so a line appended before this call never
// reaches the list.
void frmMain::ClearList() {
    lstSpells->clear();
    appended_.clear();
}

// Gathered, and added to the list in one step when the command returns: nothing can look at
// the list in between, and one insertion lays it out once instead of once a line.
void frmMain::AppendLine(std::string_view text) {
    appended_.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void frmMain::Command1_Click() {
    GenerateCommand command(*this, {DecimalSeparatorOf(QLocale::system()), "spellbook.txt"});
    const GenerateReport report = command.Run();
    // Done before the report is looked at, so lines gathered by a failed run are shown too. The
    // warning comes last because it blocks until it is dismissed.
    lstSpells->addItems(appended_);
    appended_.clear();
    speech_->Generated(report);
    if (!report.Succeeded()) {
        QMessageBox::warning(this, program::kName, QString::fromStdString(report.message));
    }
}

void frmMain::mnuFileAbout_Click() {
    if (about_ == nullptr) {
        // The About window's frame is not drawn yet: the main window's is the best guess.
        const QRect frame = frameGeometry();
        const QRect client = geometry();
        // The margins go in as left, top, right, bottom. With the frame at (100, 100) and the
        // client area at (108, 131), the first two are 8 and 31.
        about_ = new frmAbout(AboutContent::FromBuild(),
                              {client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom()});
    }
    // A window manager may let the user minimise it; About brings it back.
    about_->setWindowState(about_->windowState() & ~Qt::WindowMinimized);
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The base class goes first, as the event's accepted state is read straight after it.
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && about_ != nullptr && about_->isVisible()) {
        about_->activateWindow();
    }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Command1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, so that one is masked out; with Shift,
        // Ctrl or Alt held the key passes on to the button unchanged.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
            Command1->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool frmMain::focusNextPrevChild(bool next) {
    const bool moved = QMainWindow::focusNextPrevChild(next);
    // Read after the base class has moved the focus, so this is the newly focused widget, or null
    // if none has the focus.
    speech_->TabMoved(QApplication::focusWidget());
    return moved;
}

void frmMain::mnuFileExit_Click() {
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

}  // namespace vellomir
