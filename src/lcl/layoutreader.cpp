/*
 * Parses the text layout format, nested "object Name: Class ... end" blocks holding "Name = value"
 * properties, into a tree of nodes and builds components from it. TLexer turns the text into
 * tokens that carry their line, and TParser builds TLayoutNode values from them. ReadLayout checks
 * the root's class and reads its properties. ReadChild then makes each child through its
 * registered factory, fills it, inserts it into its parent and binds it to the root's published
 * field. When the whole tree is read, Loaded runs on the children before their parents and last on
 * the root. Each error names the layout line of the object or property involved.
 */
#include "lcl/layoutreader.h"

#include "lcl/resources.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"

#include <cctype>
#include <cstdlib>
#include <functional>

namespace {

// A read error that already names its place in the layout.
class ELocatedReadError : public EReadError {
  public:
    using EReadError::EReadError;
};

enum class TTokenKind { End, Identifier, Integer, Float, String, Symbol };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    std::string Text; // Identifier: the name; String: the UTF-8 value; Symbol: the character
    std::int64_t Int = 0;
    double Float = 0;
    // The line on which the token starts, counted from 1.
    int Line = 1;
};

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// AtLine passes an ELocatedReadError through unchanged, so the innermost, most precise line is the
// one reported.
[[noreturn]] void FailAt(int line, const std::string& message) {
    throw ELocatedReadError("Layout line " + std::to_string(line) + ": " + message);
}

class TLexer {
  public:
    // The lexer keeps a reference, so the text must outlive it. Reading the first token here makes
    // Current valid at once.
    explicit TLexer(const std::string& text) : FText(text) { Advance(); }

    const TToken& Current() const { return FToken; }

    void Advance() {
        SkipBlanks();
        FToken = TToken{};
        FToken.Line = FLine;
        // At the end of the input the token stays End, carrying the last line reached.
        if (FPos >= FText.size()) return;
        char c = FText[FPos];
        if (IsIdentStart(c))
            ReadIdentifier();
        else if (IsDigit(c) || c == '$' || ((c == '-' || c == '+') && NextStartsNumber()))
            ReadNumber();
        else if (c == '\'' || c == '#')
            ReadString();
        else {
            // Every other character, including ':', '=', '[', ']' and ',', is a Symbol of its own.
            FToken.Kind = TTokenKind::Symbol;
            FToken.Text = std::string(1, c);
            ++FPos;
        }
    }

  private:
    const std::string& FText;
    std::size_t FPos = 0;
    int FLine = 1;
    TToken FToken;

    void SkipBlanks() {
        while (FPos < FText.size()) {
            char c = FText[FPos];
            // Only space, tab, CR and LF are blanks; each LF counts a line.
            if (c == '\n')
                ++FLine;
            else if (c != ' ' && c != '\t' && c != '\r')
                break;
            ++FPos;
        }
    }

    bool NextStartsNumber() const {
        return FPos + 1 < FText.size() && (IsDigit(FText[FPos + 1]) || FText[FPos + 1] == '$');
    }

    // A name, possibly dotted (Position.Point).
    void ReadIdentifier() {
        std::size_t start = FPos;
        // A dot continues the name only when a letter or underscore follows, so Font.Style is one
        // identifier while a trailing dot is left as a Symbol.
        while (FPos < FText.size() &&
               (IsIdentChar(FText[FPos]) ||
                (FText[FPos] == '.' && FPos + 1 < FText.size() && IsIdentStart(FText[FPos + 1]))))
            ++FPos;
        FToken.Kind = TTokenKind::Identifier;
        FToken.Text = FText.substr(start, FPos - start);
    }

    // Decimal or $hex digits; false when there are none.
    bool ReadUnsigned(std::int64_t& value, bool allowHex) {
        int base = 10;
        if (allowHex && FPos < FText.size() && FText[FPos] == '$') {
            base = 16;
            ++FPos;
        }
        std::size_t start = FPos;
        value = 0;
        // The base test keeps hex letters out of decimal numbers. The check before multiplying
        // rejects anything above INT64_MAX: 9223372036854775807 passes, 9223372036854775808 fails.
        // The magnitude is read before the sign is applied, so -9223372036854775808 fails too.
        while (FPos < FText.size() && std::isxdigit(static_cast<unsigned char>(FText[FPos])) &&
               (base == 16 || IsDigit(FText[FPos]))) {
            char c = FText[FPos];
            int d = IsDigit(c) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            if (value > (INT64_MAX - d) / base) FailAt(FLine, "number out of range");
            value = value * base + d;
            ++FPos;
        }
        return FPos > start;
    }

    void ReadNumber() {
        std::size_t start = FPos;
        bool negative = false;
        if (FText[FPos] == '-' || FText[FPos] == '+') negative = FText[FPos++] == '-';
        // $hex numbers never take a fraction or an exponent.
        bool hex = FText[FPos] == '$';
        std::int64_t value = 0;
        if (!ReadUnsigned(value, true)) FailAt(FLine, "number expected");
        bool isFloat = false;
        // A dot counts as a fraction only with a digit after it.
        if (!hex && FPos + 1 < FText.size() && FText[FPos] == '.' && IsDigit(FText[FPos + 1])) {
            isFloat = true;
            ++FPos;
            while (FPos < FText.size() && IsDigit(FText[FPos]))
                ++FPos;
        }
        if (!hex && FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            std::size_t e = FPos + 1;
            if (e < FText.size() && (FText[e] == '-' || FText[e] == '+')) ++e;
            // An e without digits is no exponent; it then fails the check below, so 12e is an
            // invalid number.
            if (e < FText.size() && IsDigit(FText[e])) {
                isFloat = true;
                FPos = e;
                while (FPos < FText.size() && IsDigit(FText[FPos]))
                    ++FPos;
            }
        }
        // Rejects numbers that run into letters, such as 12px or $1G.
        if (FPos < FText.size() && IsIdentChar(FText[FPos])) FailAt(FLine, "invalid number");
        if (isFloat) {
            FToken.Kind = TTokenKind::Float;
            // strtod reads the whole text again, sign included, in the C library's current locale;
            // the integer part read above is only range-checked.
            FToken.Float = std::strtod(FText.substr(start, FPos - start).c_str(), nullptr);
        } else {
            FToken.Kind = TTokenKind::Integer;
            FToken.Int = negative ? -value : value;
        }
    }

    // Quoted parts and #nnn codes that follow each other directly.
    void ReadString() {
        std::string utf8;
        // A high and a low surrogate written as two adjacent codes join into one character instead
        // of two halves.
        std::u16string units; // pending #nnn code units, so that surrogate pairs join
        auto flushUnits = [&] {
            utf8 += Utf16ToUtf8(units);
            units.clear();
        };
        while (FPos < FText.size()) {
            char c = FText[FPos];
            if (c == '\'') {
                // Pending codes are converted before a quoted part, so the parts keep their order.
                flushUnits();
                ++FPos;
                for (;;) {
                    // A quoted part may not span lines.
                    if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
                        FailAt(FLine, "unterminated string");
                    if (FText[FPos] == '\'') {
                        // A doubled quote stands for one quote: 'it''s' gives it's.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            utf8 += '\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    // Bytes inside quotes are copied as they are, so UTF-8 in the file passes
                    // through unchanged.
                    utf8 += FText[FPos++];
                }
            } else if (c == '#') {
                ++FPos;
                std::int64_t code = 0;
                // Codes run up to $FFFF, in decimal or hex: #65 and #$41 are both accepted.
                if (!ReadUnsigned(code, true) || code > 0xFFFF) FailAt(FLine, "invalid character code");
                units += static_cast<char16_t>(code);
            } else
                break;
        }
        flushUnits();
        FToken.Kind = TTokenKind::String;
        FToken.Text = std::move(utf8);
    }
};

class TParser {
  public:
    explicit TParser(const std::string& text) : FLex(text) {}

    TLayoutNode ParseRoot() {
        TLayoutNode root = ParseObject();
        // The layout is a single object; any token after its end fails.
        if (FLex.Current().Kind != TTokenKind::End) FailAt(FLex.Current().Line, "text after the last end");
        return root;
    }

  private:
    TLexer FLex;

    const TToken& Tok() const { return FLex.Current(); }

    bool IsKeyword(const char* word) const {
        return Tok().Kind == TTokenKind::Identifier && SameText(Tok().Text, word);
    }

    bool IsSymbol(char c) const { return Tok().Kind == TTokenKind::Symbol && Tok().Text[0] == c; }

    void ExpectSymbol(char c) {
        if (!IsSymbol(c)) FailAt(Tok().Line, std::string("'") + c + "' expected");
        FLex.Advance();
    }

    std::string ExpectIdentifier(const char* what) {
        if (Tok().Kind != TTokenKind::Identifier) FailAt(Tok().Line, std::string(what) + " expected");
        std::string name = Tok().Text;
        FLex.Advance();
        return name;
    }

    TLayoutNode ParseObject() {
        // Keywords match in any letter case, as object, Object or OBJECT.
        if (!IsKeyword("object")) FailAt(Tok().Line, "'object' expected");
        TLayoutNode node;
        node.Line = Tok().Line;
        FLex.Advance();
        node.Name = ExpectIdentifier("object name");
        ExpectSymbol(':');
        node.ClassName = ExpectIdentifier("class name");
        for (;;) {
            if (IsKeyword("end")) {
                FLex.Advance();
                return node;
            }
            if (IsKeyword("object"))
                node.Children.push_back(ParseObject());
            else if (Tok().Kind == TTokenKind::Identifier)
                node.Properties.push_back(ParseProperty());
            else if (Tok().Kind == TTokenKind::End)
                FailAt(Tok().Line, "'end' expected");
            else
                FailAt(Tok().Line, "property name expected");
        }
    }

    TLayoutProperty ParseProperty() {
        TLayoutProperty prop;
        prop.Line = Tok().Line;
        prop.Name = ExpectIdentifier("property name");
        ExpectSymbol('=');
        prop.Value = ParseValue();
        return prop;
    }

    TLayoutValue ParseValue() {
        TLayoutValue v;
        switch (Tok().Kind) {
        case TTokenKind::Integer:
            v.ValueKind = TLayoutValue::Kind::Integer;
            v.Int = Tok().Int;
            FLex.Advance();
            return v;
        case TTokenKind::Float:
            v.ValueKind = TLayoutValue::Kind::Float;
            v.Float = Tok().Float;
            FLex.Advance();
            return v;
        case TTokenKind::String:
            v.ValueKind = TLayoutValue::Kind::String;
            v.Text = Tok().Text;
            FLex.Advance();
            // Strings joined by + become one value, which lets a long caption span several lines.
            while (IsSymbol('+')) {
                FLex.Advance();
                if (Tok().Kind != TTokenKind::String) FailAt(Tok().Line, "string expected after '+'");
                v.Text += Tok().Text;
                FLex.Advance();
            }
            return v;
        case TTokenKind::Identifier:
            // The keywords end and object mean the value is missing, not an identifier value.
            if (IsKeyword("end") || IsKeyword("object")) break; // a value is missing
            v.ValueKind = TLayoutValue::Kind::Identifier;
            v.Text = Tok().Text;
            FLex.Advance();
            return v;
        case TTokenKind::Symbol:
            if (IsSymbol('[')) return ParseSet();
            break;
        case TTokenKind::End:
            break;
        }
        FailAt(Tok().Line, "property value expected");
    }

    TLayoutValue ParseSet() {
        TLayoutValue v;
        v.ValueKind = TLayoutValue::Kind::Set;
        FLex.Advance();
        // An empty set [] is allowed; a trailing comma, as in [a,], fails with "set member
        // expected".
        if (IsSymbol(']')) {
            FLex.Advance();
            return v;
        }
        for (;;) {
            v.Items.push_back(ExpectIdentifier("set member"));
            if (IsSymbol(']')) {
                FLex.Advance();
                return v;
            }
            ExpectSymbol(',');
        }
    }
};

// Binds handler names to the root's published methods.
class TRootMethods : public TLayoutContext {
  public:
    explicit TRootMethods(TComponent* root) : FRoot(root) {}
    // Handlers are bound while the layout is read. A name the root does not publish raises
    // EReadError, and AtLine then gives it the property's line.
    TNotifyEvent FindMethod(const std::string& name) override {
        TNotifyEvent method = FRoot->PublishedMethod(name);
        if (!method) throw EReadError("Unknown method \"" + name + "\"");
        return method;
    }

  private:
    TComponent* FRoot;
};

// Runs step, giving a read error that has no place yet the line it belongs to.
void AtLine(int line, const std::function<void()>& step) {
    try {
        step();
    } catch (const ELocatedReadError&) {
        throw;
    } catch (const EReadError& e) {
        FailAt(line, e.Message);
    }
}

// Properties apply in the order they are written, each error marked with that property's line.
void ReadProperties(TComponent* component, const TLayoutNode& node, TLayoutContext& context) {
    for (const TLayoutProperty& p : node.Properties)
        AtLine(p.Line, [&] { component->ReadProperty(p.Name, p.Value, context); });
}

// Makes, fills and inserts the component of node and, below it, its children.
void ReadChild(TComponent* root, TComponent* parent, const TLayoutNode& node, TLayoutContext& context,
               std::vector<TComponent*>& read) {
    TComponent* child = nullptr;
    AtLine(node.Line, [&] {
        TComponentFactory factory = FindComponentClass(node.ClassName);
        if (!factory) throw EReadError("Class \"" + node.ClassName + "\" not found");
        // Every component is owned by the root, not by its parent, so destroying the root frees
        // all of them, including any made before a later step failed.
        child = factory(root);
        child->Name = node.Name;
    });
    // Properties are read before insertion, so InsertLayoutChild sees a filled component, Align
    // included.
    ReadProperties(child, node, context);
    AtLine(node.Line, [&] {
        parent->InsertLayoutChild(child);
        // The root must publish a field for each named child; a child without one fails the read.
        if (!root->AssignPublishedField(node.Name, child))
            throw EReadError("No field \"" + node.Name + "\" for " + node.ClassName);
    });
    for (const TLayoutNode& grandChild : node.Children)
        ReadChild(root, child, grandChild, context, read);
    // A component is added after all its descendants, so read lists children before their parents,
    // the order the Loaded pass needs.
    read.push_back(child);
}

} // namespace

TLayoutNode ParseLayout(const std::string& text) {
    return TParser(text).ParseRoot();
}

void ReadLayout(TComponent* root, const std::string& rootClassName, const std::string& text) {
    TLayoutNode node = ParseLayout(text);
    // The root node must name the expected class, compared without regard to letter case.
    if (!SameText(node.ClassName, rootClassName))
        FailAt(node.Line, "the layout is of class " + node.ClassName + ", not " + rootClassName);
    TRootMethods context(root);
    root->Name = node.Name;
    ReadProperties(root, node, context);
    std::vector<TComponent*> read;
    for (const TLayoutNode& child : node.Children)
        ReadChild(root, root, child, context, read);
    // Loaded runs only once everything has been read, so a failure anywhere means no component's
    // Loaded runs.
    for (TComponent* c : read)
        c->Loaded();
    root->Loaded();
}

bool ReadComponentResource(TComponent* root, const std::string& className) {
    std::string text;
    // Only a missing resource gives false; a layout that fails to read raises an error instead.
    if (!FindResourceData(className, text)) return false;
    ReadLayout(root, className, text);
    return true;
}
