#include "lcl/dialogs.h"

#include "lcl/application.h"
#include "lcl/forms.h"
#include "lcl/widgetset.h"
#include "rtl/sysutils.h"

#include <filesystem>
#include <system_error>

namespace {

// A slash, or on Windows also a backslash: on Linux a backslash is part of a name.
bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

bool EndsWithSeparator(const std::string& s) {
    return !s.empty() && IsSeparator(s.back());
}

// Whether s is a root that keeps its separator: a lone separator, or on Windows "X:\".
bool IsRoot(const std::string& s) {
#ifdef _WIN32
    return s.size() == 1 ? IsSeparator(s[0]) : s.size() == 3 && s[1] == ':' && IsSeparator(s[2]);
#else
    return s.size() == 1 && IsSeparator(s[0]);
#endif
}

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Enters dir as the current directory for the life of the object, when it can be entered.
class TCurrentDirScope {
  public:
    explicit TCurrentDirScope(const std::string& dir) {
        if (dir.empty()) return;
        std::error_code ec;
        FSaved = std::filesystem::current_path(ec);
        if (ec) return;
        std::filesystem::current_path(PathOf(dir), ec);
        FChanged = !ec;
    }
    ~TCurrentDirScope() {
        if (!FChanged) return;
        std::error_code ec;
        std::filesystem::current_path(FSaved, ec);
    }
    TCurrentDirScope(const TCurrentDirScope&) = delete;
    TCurrentDirScope& operator=(const TCurrentDirScope&) = delete;

  private:
    std::filesystem::path FSaved;
    bool FChanged = false;
};

} // namespace

std::string ExtractFilePath(const std::string& path) {
#ifdef _WIN32
    std::size_t i = path.find_last_of("\\/:");
#else
    // A backslash and a colon are ordinary characters in a Linux name.
    std::size_t i = path.rfind('/');
#endif
    return i == std::string::npos ? std::string() : path.substr(0, i + 1);
}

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
