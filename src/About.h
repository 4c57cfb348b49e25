#pragma once

#include "shell/form.h"
#include "shell/label.h"

class QPushButton;

namespace corvalen {
class Panel;
}

// The About box: product name, version and the maker's details.
class TAboutbox : public corvalen::Form {
    Q_OBJECT
public:
    TAboutbox();
    ~TAboutbox() override;

    corvalen::Panel *AboutPanel;
    corvalen::Label *ProductName;
    corvalen::Label *Version;
    QPushButton *OKButton;
    corvalen::Label *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
};

extern TAboutbox *AboutBox;
