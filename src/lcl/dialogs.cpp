#include "lcl/dialogs.h"

#include "lcl/application.h"
#include "lcl/forms.h"
#include "lcl/widgetset.h"
#include "rtl/sysutils.h"

namespace {

bool EndsWithSeparator(const std::string& s) {
    return !s.empty() && IsPathDelimiter(s.back());
}

// Whether s is a root that keeps its separator: a lone separator, or Windows style "X:\".
bool IsRoot(const std::string& s) {
    if (s.size() == 1) return IsPathDelimiter(s[0]);
    return kHostPathStyle == TPathStyle::Windows && s.size() == 3 && s[1] == ':' && IsPathDelimiter(s[2]);
}

// Enters dir as the current folder for the life of the object, when it can be entered.
class TCurrentDirScope {
  public:
    explicit TCurrentDirScope(const std::string& dir) {
        if (dir.empty()) return;
        if (!GetCurrentFolder(FSaved)) return;
        FChanged = SetCurrentFolder(dir);
    }
    ~TCurrentDirScope() {
        if (FChanged) SetCurrentFolder(FSaved);
    }
    TCurrentDirScope(const TCurrentDirScope&) = delete;
    TCurrentDirScope& operator=(const TCurrentDirScope&) = delete;

  private:
    std::string FSaved;
    bool FChanged = false;
};

} // namespace

std::string FolderPickerStart(const std::string& initialDir, const std::string& fileName) {
    if (EndsWithSeparator(fileName)) {
        // A root was chosen last: start there, given without its separator ("D:").
        std::string start = fileName.substr(0, fileName.size() - 1);
        return start.empty() ? fileName : start;
    }
    return initialDir;
}

std::string FolderPickerPresetName(const std::string& fileName) {
    return EndsWithSeparator(fileName) ? std::string() : fileName;
}

bool TSelectDirectoryDialog::Execute() {
    TDirPickRequest request;
    request.Title = Title;
    request.StartFolder = FolderPickerStart(InitialDir, FileName);
    request.PresetName = FolderPickerPresetName(FileName);

    TDirPickResult result;
    {
        // While the picker is open, InitialDir is the current folder.
        TCurrentDirScope cwd(InitialDir);
        result = WidgetSet->SelectDirectory(Application ? Application->DialogOwner() : nullptr, request);
    }
    if (result.Confirmed) {
        std::string path = result.Path;
        if (EndsWithSeparator(path) && !IsRoot(path)) path.pop_back();
        FileName = path;
    }
    if (!FileName.empty()) InitialDir = ExtractFilePath(FileName);
    return result.Confirmed;
}

void TSelectDirectoryDialog::ReadProperty(const std::string& name, const TLayoutValue& value,
                                          TLayoutContext& context) {
    if (SameText(name, "Left"))
        Left = static_cast<int>(value.AsInteger(name));
    else if (SameText(name, "Top"))
        Top = static_cast<int>(value.AsInteger(name));
    else
        TComponent::ReadProperty(name, value, context);
}

void RegisterDialogClasses() {
    RegisterComponentClass("TSelectDirectoryDialog", [](TComponent* owner) -> TComponent* {
        return new TSelectDirectoryDialog(owner);
    });
}
