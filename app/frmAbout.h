// The About window: the program's name and version, the author's credit line, contact and web
// address, and a small picture. It only displays: no buttons, no handlers, no owner window.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace vellomir {

struct AboutContent {
    QString author;       // "by " and the author's name
    QString contact;      // an e-mail address
    QString web;          // a web address
    QString picturePath;  // an 80 x 60 JPEG, usually a resource

    // The texts and picture this build was configured with.
    static AboutContent FromBuild();
};

class frmAbout : public QWidget {
    Q_OBJECT

public:
    // A top-level window at its fixed screen position, deleted when closed.
    explicit frmAbout(const AboutContent& content);

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Picture1 = nullptr;
};

}  // namespace vellomir
