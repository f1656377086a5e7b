// The folder chooser: the system's folder picker behind a component that remembers the last
// confirmed folder and where the next opening starts.
#pragma once

#include "lcl/classes.h"

#include <string>

enum TOpenOption : unsigned {
    ofEnableSizing = 1u << 0,
    ofViewDetail = 1u << 1,
    ofNoChangeDir = 1u << 2,
    ofOldStyleDialog = 1u << 3
};
using TOpenOptions = unsigned;

class TSelectDirectoryDialog : public TComponent {
  public:
    using TComponent::TComponent;

    std::string Title = "Select Directory";
    TOpenOptions Options = ofEnableSizing | ofViewDetail;
    std::string InitialDir; // UTF-8
    std::string FileName;   // UTF-8; the last confirmed folder
    int Left = 0, Top = 0;  // place on the design surface only

    // Shows the picker modally; true when the user confirmed a folder, which FileName then holds.
    bool Execute();

    // Left and Top.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;
};

// Where the current folder picker starts, and what its name field holds, for these values.
std::string FolderPickerStart(const std::string& initialDir, const std::string& fileName);
std::string FolderPickerPresetName(const std::string& fileName);

void RegisterDialogClasses();
