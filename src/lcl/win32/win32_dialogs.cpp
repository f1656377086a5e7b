// The system dialogs of the Win32 widget set: the error prompt (task dialog, or a dialog of our
// own without common controls 6) and the two folder pickers.
#include "lcl/win32/win32_widgetset.h"

#include "rtl/win32_text.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kIdOk = 100;
constexpr int kIdAbort = 101;
constexpr int kIdIcon = 102;
constexpr int kIdText = 103;

const wchar_t* const kOkCaption = L"&OK";
const wchar_t* const kAbortCaption = L"Abort";

TModalResult ResultOfButton(int id) {
    if (id == kIdOk) return TModalResult::OK;
    if (id == kIdAbort) return TModalResult::Abort;
    return TModalResult::Cancel;
}

// ---- the prompt of our own ----

// Builds a dialog template in memory: one word at a time, items aligned to double words.
class TDialogTemplate {
  public:
    void Word(WORD w) { FData.push_back(w); }
    void DWord(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const wchar_t* s) {
        for (; *s; ++s)
            Word(static_cast<WORD>(*s));
        Word(0);
    }
    void Align() {
        if (FData.size() % 2) Word(0);
    }
    void Item(DWORD style, WORD classAtom, int id, const wchar_t* text) {
        Align();
        DWord(style | WS_CHILD | WS_VISIBLE);
        DWord(0);                             // extended style
        Word(0), Word(0), Word(10), Word(10); // placed in pixels once the dialog exists
        Word(static_cast<WORD>(id));
        Word(0xFFFF), Word(classAtom);
        Text(text);
        Word(0); // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

  private:
    std::vector<WORD> FData;
};

struct TPromptContent {
    const std::wstring* Title;
    const std::wstring* Text;
};

// Lays the prompt out in pixels for its text: icon and text side by side, the buttons below on the right.
void LayOutPrompt(HWND dlg) {
    HDC dc = GetDC(dlg);
    const int ppi = GetDeviceCaps(dc, LOGPIXELSX);
    auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    HWND label = GetDlgItem(dlg, kIdText);
    std::wstring buffer(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    GetWindowTextW(label, buffer.data(), static_cast<int>(buffer.size()));
    RECT text{0, 0, px(440), 0};
    DrawTextW(dc, buffer.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);

    const int margin = px(12), icon = GetSystemMetrics(SM_CXICON), buttonW = px(80), buttonH = px(24);
    const int textLeft = margin + icon + margin;
    const int textH = std::max<int>(text.bottom, icon);
    const int clientW = std::max<int>(textLeft + text.right + margin, margin + 2 * buttonW + px(8) + margin);
    const int buttonsTop = margin + textH + margin;
    const int clientH = buttonsTop + buttonH + margin;

    MoveWindow(GetDlgItem(dlg, kIdIcon), margin, margin, icon, icon, FALSE);
    MoveWindow(GetDlgItem(dlg, kIdText), textLeft, margin + (textH - text.bottom) / 2, text.right,
               text.bottom, FALSE);
    MoveWindow(GetDlgItem(dlg, kIdOk), clientW - margin - 2 * buttonW - px(8), buttonsTop, buttonW, buttonH,
               FALSE);
    MoveWindow(GetDlgItem(dlg, kIdAbort), clientW - margin - buttonW, buttonsTop, buttonW, buttonH, FALSE);

    RECT frame{0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // Centred on the owner, or on the screen's work area without one.
    RECT area{};
    HWND owner = GetWindow(dlg, GW_OWNER);
    if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(dlg, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK PromptProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto* content = reinterpret_cast<const TPromptContent*>(lParam);
        SetWindowTextW(dlg, content->Title->c_str());
        SetDlgItemTextW(dlg, kIdText, content->Text->c_str());
        SendDlgItemMessageW(dlg, kIdIcon, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_ERROR)), 0);
        LayOutPrompt(dlg);
        SetFocus(GetDlgItem(dlg, kIdOk));
        MessageBeep(MB_ICONHAND);
        return FALSE; // the focus is set
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == kIdOk || id == kIdAbort || id == IDCANCEL) EndDialog(dlg, id);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// Turns the dialog manager's cancel command (Escape) into a close request on the task dialog, which
// answers cancel as the dismissal flag asks. Some task dialogs honour that flag only for the close
// box when no cancel button of their own exists.
LRESULT CALLBACK CancelAsClose(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    using TDefSubclassProc = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
    using TRemoveSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    auto defProc = reinterpret_cast<TDefSubclassProc>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "DefSubclassProc")));
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED && lParam == 0)
        return defProc(hwnd, WM_CLOSE, 0, 0);
    if (msg == WM_NCDESTROY)
        if (auto remove = reinterpret_cast<TRemoveSubclass>(
                reinterpret_cast<void*>(GetProcAddress(comctl, "RemoveWindowSubclass"))))
            remove(hwnd, &CancelAsClose, id);
    return defProc(hwnd, msg, wParam, lParam);
}

HRESULT CALLBACK TaskDialogEvents(HWND hwnd, UINT msg, WPARAM, LPARAM, LONG_PTR) {
    using TSetSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
    if (msg != TDN_CREATED) return S_OK;
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    auto set =
        reinterpret_cast<TSetSubclass>(reinterpret_cast<void*>(GetProcAddress(comctl, "SetWindowSubclass")));
    auto defProc = GetProcAddress(comctl, "DefSubclassProc");
    if (set && defProc) set(hwnd, &CancelAsClose, 1, 0);
    return S_OK;
}

// Called by the older folder browser: selects the start folder once the browser is up.
int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    if (msg == BFFM_INITIALIZED && data) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

TModalResult ShowOwnErrorPrompt(HWND owner, const std::wstring& title, const std::wstring& text) {
    TDialogTemplate t;
    t.DWord(DS_MODALFRAME | DS_SHELLFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.DWord(0); // extended style
    t.Word(4);  // items
    t.Word(0), t.Word(0), t.Word(200), t.Word(80);
    t.Word(0); // no menu
    t.Word(0); // the standard dialog class
    t.Text(title.c_str());
    t.Word(8);
    t.Text(L"MS Shell Dlg");
    t.Item(SS_ICON, 0x0082, kIdIcon, L"");
    t.Item(SS_LEFT | SS_NOPREFIX, 0x0082, kIdText, text.c_str());
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0x0080, kIdOk, kOkCaption);
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 0x0080, kIdAbort, kAbortCaption);
    TPromptContent content{&title, &text};
    const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, &PromptProc,
                                                   reinterpret_cast<LPARAM>(&content));
    return ResultOfButton(static_cast<int>(answer));
}

TModalResult ShowTaskDialogPrompt(HWND owner, const std::wstring& title, const std::wstring& text) {
    using TTaskDialogIndirect = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    auto taskDialog = reinterpret_cast<TTaskDialogIndirect>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
    if (!taskDialog) return ShowOwnErrorPrompt(owner, title, text);

    const TASKDIALOG_BUTTON buttons[] = {{kIdOk, kOkCaption}, {kIdAbort, kAbortCaption}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (owner ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = nullptr;
    config.pszContent = text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = kIdOk;
    config.pfCallback = &TaskDialogEvents;
    int pressed = 0;
    if (FAILED(taskDialog(&config, &pressed, nullptr, nullptr)))
        return ShowOwnErrorPrompt(owner, title, text);
    return ResultOfButton(pressed);
}

TDirPickResult ShowFolderPicker(HWND owner, const TDirPickRequest& request) {
    TDirPickResult result;
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
        return ShowFolderBrowser(owner, request);
    // Folders only, and only those with a file-system path: an item without one (the computer, a
    // library) would leave the job an empty folder text, that is the root of the current drive.
    // No test that a typed path exists.
    dialog->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(WideText(request.Title).c_str());
    dialog->SetFileName(WideText(request.PresetName).c_str());
    if (!request.StartFolder.empty()) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingName(WideText(request.StartFolder).c_str(), nullptr,
                                                  IID_IShellItem, reinterpret_cast<void**>(&folder)))) {
            dialog->SetFolder(folder);
            folder->Release();
        }
    }
    IShellItem* chosen = nullptr;
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&chosen))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
            result.Confirmed = true;
            result.Path = Utf8Text(path);
            CoTaskMemFree(path);
        }
        chosen->Release();
    }
    dialog->Release();
    return result;
}

TDirPickResult ShowFolderBrowser(HWND owner, const TDirPickRequest& request) {
    TDirPickResult result;
    // The chooser's last folder when it has one (the preset name, or a root it opens at), else its
    // initial folder: the start folder.
    std::wstring start = WideText(request.PresetName.empty() ? request.StartFolder : request.PresetName);
    if (!start.empty() && start.back() == L'\\') start.pop_back();
    if (start.size() == 2 && start[1] == L':') start.push_back(L'\\');
    const std::wstring title = WideText(request.Title);

    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
    info.lpfn = &BrowseCallback;
    info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return result;
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path)) {
        result.Confirmed = true;
        result.Path = Utf8Text(path);
    }
    CoTaskMemFree(chosen);
    return result;
}
