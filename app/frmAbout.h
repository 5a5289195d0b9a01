// The About window: the program's name and version, the author's credit line, contact and web
// address, and a small picture. It only displays: no buttons, no handlers, no owner window.
#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

class QLabel;

namespace vellomir {

struct AboutContent {
    QString author;       // "by " and the author's name
    QString contact;      // an e-mail address
    QString web;          // a web address
    QString picturePath;  // an 80 x 60 JPEG, usually a resource
    QString pictureText;  // what the picture shows, for screen readers

    // The texts and picture this build was configured with.
    static AboutContent FromBuild();
};

class frmAbout : public QWidget {
    Q_OBJECT

public:
    // A top-level window at its fixed screen position, or moved just enough to lie inside the
    // screen with a frame of `frame` around it; deleted when closed.
    explicit frmAbout(const AboutContent& content, const QMargins& frame = {});

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Picture1 = nullptr;
};

}  // namespace vellomir
