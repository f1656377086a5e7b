// The main window.
#pragma once

#include "lcl/dialogs.h"
#include "lcl/forms.h"
#include "scene/d2.h"

class TForm1 : public TForm {
  public:
    using TForm::TForm;
    const char* ClassName() const override { return "TForm1"; }

    // Published components, bound by the layout.
    TD2CornerButton* ButtonDir = nullptr;
    TD2CornerButton* ButtonUpdate = nullptr;
    TD2Scene* D2Scene1 = nullptr;
    TD2Label* Label1 = nullptr;
    TD2Label* LabelDir = nullptr;
    TD2Memo* Memo1 = nullptr;
    TD2Panel* Panel1 = nullptr;
    TD2Background* Root1 = nullptr;
    TSelectDirectoryDialog* DirDialog1 = nullptr;

    // Published handlers, bound by the layout.
    void ButtonDirClick(TObject* Sender);
    void ButtonUpdateClick(TObject* Sender);
    void FormCreate(TObject* Sender);

    // The update job; not published, so no event is bound to it.
    void UpdateFiles();

    bool AssignPublishedField(const std::string& name, TComponent* value) override;
    TNotifyEvent PublishedMethod(const std::string& name) override;
};

extern TForm1* Form1;
