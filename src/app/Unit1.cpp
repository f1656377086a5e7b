#include "app/Unit1.h"

#include "lcl/application.h"
#include "rtl/exceptions.h"
#include "rtl/rewrite.h"
#include "rtl/search.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"

#include <array>
#include <memory>

#include <cctype>

TForm1* Form1 = nullptr;

namespace {

// Stores value into field, which must be of the value's class.
template <class T> void Bind(T*& field, TComponent* value, const std::string& name) {
    T* typed = dynamic_cast<T*>(value);
    if (!typed) throw EReadError("Field \"" + name + "\" does not fit the class of its component");
    field = typed;
}

// The screen's density over the window's design density, in double, rounded to single precision.
float ScaleQuotient() {
    return static_cast<float>(static_cast<double>(Screen->PixelsPerInch) /
                              static_cast<double>(Form1->DesignTimePPI()));
}

// One pass of the update job: a name pattern, appended to the folder text as it stands after the
// system's separator, and the replacements made in every matching file, in order.
struct TUpdatePass {
    const char* Pattern;
    std::array<TReplacement, 2> Pairs;
    std::size_t PairCount;
};

const TUpdatePass UpdatePass[] = {
    {"*.zrpr", {{{"kq_BGRAuecontrols", "kq_BGRAextra"}}}, 1},
    {"*.ppr", {{{"kq_BGRAuecontrols", "kq_BGRAextra"}}}, 1},
    {"*.frm", {{{"TuELED", "TbgraLedEx"}}}, 1},
    {"*.pas", {{{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}}}, 2},
};

// Rewrites and logs every entry of the folder that matches the pass's pattern. The folder is the
// label's text, read afresh for every path.
void RunPass(TForm1& form, const TUpdatePass& pass, TStringList& list, TRawbyteSearchRec& rec) {
    rec.Release();
    if (FindFirstEntry(form.LabelDir->Text() + kPathDelim + pass.Pattern, faAnyFile, rec) != 0) return;
    struct TSearchCloser {
        TRawbyteSearchRec& Rec;
        ~TSearchCloser() { CloseSearch(Rec); }
    } closer{rec};
    const std::span<const TReplacement> pairs(pass.Pairs.data(), pass.PairCount);
    do {
        RewriteFile(list, form.LabelDir->Text() + kPathDelim + rec.Name, pairs);
        form.Memo1->Lines()->Add(Utf8ToUtf16(form.LabelDir->Text() + kPathDelim + rec.Name) + u" updated.");
    } while (FindNextEntry(rec) == 0);
}

} // namespace

bool TForm1::AssignPublishedField(const std::string& name, TComponent* value) {
    if (SameText(name, "ButtonDir"))
        Bind(ButtonDir, value, name);
    else if (SameText(name, "ButtonUpdate"))
        Bind(ButtonUpdate, value, name);
    else if (SameText(name, "D2Scene1"))
        Bind(D2Scene1, value, name);
    else if (SameText(name, "Label1"))
        Bind(Label1, value, name);
    else if (SameText(name, "LabelDir"))
        Bind(LabelDir, value, name);
    else if (SameText(name, "Memo1"))
        Bind(Memo1, value, name);
    else if (SameText(name, "Panel1"))
        Bind(Panel1, value, name);
    else if (SameText(name, "Root1"))
        Bind(Root1, value, name);
    else if (SameText(name, "DirDialog1"))
        Bind(DirDialog1, value, name);
    else
        return false;
    return true;
}

TNotifyEvent TForm1::PublishedMethod(const std::string& name) {
    if (SameText(name, "ButtonDirClick")) return [this](TObject* Sender) { ButtonDirClick(Sender); };
    if (SameText(name, "ButtonUpdateClick")) return [this](TObject* Sender) { ButtonUpdateClick(Sender); };
    if (SameText(name, "FormCreate")) return [this](TObject* Sender) { FormCreate(Sender); };
    return {};
}

void TForm1::ButtonDirClick(TObject* Sender) {
    if (DirDialog1->Execute()) LabelDir->SetText(DirDialog1->FileName);
    Memo1->Lines()->Clear();
}

void TForm1::ButtonUpdateClick(TObject* Sender) {
    UpdateFiles();
}

void TForm1::FormCreate(TObject* Sender) {
    Form1->SetCaption(Application->Title());
    Root1->Scale().SetX(ScaleQuotient());
    Root1->Scale().SetY(ScaleQuotient());
    LabelDir->SetText(ExtractFolder(ExecutablePath()));
    DirDialog1->InitialDir = ExtractFolder(ExecutablePath());
}

void TForm1::UpdateFiles() {
    // Every replaced file is let go of before the job ends, also when a failure ends it early.
    struct TSettler {
        ~TSettler() { SettleRewrites(); }
    } settler;
    auto list = std::make_unique<TStringList>();
    TRawbyteSearchRec rec;
    TD2WideStrings* log = Memo1->Lines();
    log->Add(u"Projektdateien:");
    RunPass(*this, UpdatePass[0], *list, rec);
    RunPass(*this, UpdatePass[1], *list, rec);
    log->Add(u"");
    log->Add(u"Formulare und Units:");
    RunPass(*this, UpdatePass[2], *list, rec);
    RunPass(*this, UpdatePass[3], *list, rec);
    log->Add(u"");
    log->Add(u"Done!");
}
