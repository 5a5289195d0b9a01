#include "app/frmAbout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "app/MakeControl.h"
#include "app/ProgramInfo.h"
#include "app/SkipTaskbar.h"
#include "app/TwipLayout.h"
#include "app/WindowFrame.h"
#include "app/accessibility/WindowSpeech.h"

namespace vellomir {
namespace {

constexpr TwipRect kLabel1 = {90, 120, 1935, 255};
constexpr TwipRect kLabel2 = {83, 480, 1935, 255};
constexpr TwipRect kLabel3 = {83, 720, 1935, 255};
constexpr TwipRect kLabel4 = {83, 1140, 3810, 195};
constexpr TwipRect kPicture1 = {2640, 120, 1215, 898};
constexpr int kClientWidth = 4080;
constexpr int kClientHeight = 1455;
// Where the client area's top-left corner stands on the screen, in logical pixels.
constexpr QPoint kScreenPosition = {251, 304};

// A left-aligned static text that takes no focus; Qt speaks its text as its name.
QLabel* MakeAboutLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = MakeControl<QLabel>(name, text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

AboutContent AboutContent::FromBuild() {
    return {program::kAboutAuthor, program::kAboutContact, program::kAboutWeb,
            program::kAboutPicture, program::kAboutPictureText};
}

frmAbout::frmAbout(const AboutContent& content, const QMargins& frame) : QWidget(nullptr) {
    AboutWindowMade(*this);
    setObjectName("frmAbout");
    setWindowTitle(QString("About ") + program::kName);
    setWindowFlags(AboutWindowFrame());
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = MakeAboutLabel("Label1", QString(program::kName) + " " + program::kShortVersion, this);
    Label2 = MakeAboutLabel("Label2", content.author, this);
    Label3 = MakeAboutLabel("Label3", content.contact, this);
    Label4 = MakeAboutLabel("Label4", content.web, this);
    Label4->setWordWrap(true);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Picture1 = MakeControl<QLabel>("Picture1", this);
    Picture1->setAccessibleName(content.pictureText);
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->setScaledContents(false);
    Picture1->setPixmap(QPixmap(content.picturePath));

    // A screen reader speaks a newly active window's title and description, not the labels in it.
    DescribeAboutWindow(*this, {Label1->text(), Label2->text(), Label3->text(), Label4->text()},
                        content.pictureText);

    // The picture grows with the grid but is shown unscaled, clipped by its border.
    const TwipPlacement labels[] = {
        {Label1, kLabel1}, {Label2, kLabel2}, {Label3, kLabel3}, {Label4, kLabel4}};
    const TwipPlacement picture[] = {{Picture1, kPicture1}};
    const TwipGeometry geometry = LayOut(labels, picture);

    // Label4 keeps its width and grows downwards to hold every line of its text.
    const QRect web = Label4->geometry();
    Label4->resize(web.width(), std::max(web.height(), Label4->heightForWidth(web.width())));
    const QSize client = geometry.ToPixels(kClientWidth, kClientHeight);
    setFixedSize(client.width(), std::max(client.height(), Label4->geometry().bottom() + 1 +
                                                               geometry.ToPixels(120)));

    KeepOutOfTaskbar(*this);
    // The client area's corner at its fixed place, unless that puts the window off its screen.
    QRect placed(kScreenPosition, size());
    const QScreen* screen = QGuiApplication::screenAt(kScreenPosition);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        placed = KeepOnScreen(placed.marginsAdded(frame), screen->availableGeometry())
                     .marginsRemoved(frame);
    }
    setGeometry(placed);
}

}  // namespace vellomir
