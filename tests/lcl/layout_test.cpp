// The layout reader: value syntax, object trees, and every way a layout can fail to fit.
#include "lcl/layoutreader.h"
#include "lcl/resources.h"
#include "rtl/exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using ::testing::HasSubstr;

namespace {

// Wraps a value in a minimal one-property object so each case goes through the full parser; at(0)
// throws instead of reading past the end if no property came out.
TLayoutValue ValueOf(const std::string& valueText) {
    TLayoutNode node = ParseLayout("object A: TA\n  P = " + valueText + "\nend\n");
    EXPECT_EQ(node.Properties.size(), 1u);
    return node.Properties.at(0).Value;
}

using Kind = TLayoutValue::Kind;

TEST(LayoutValues, IntegersAndFloats) {
    struct Case {
        const char* text;
        Kind kind;
        std::int64_t i;
        double f;
    };
    // Integers take an optional sign and a $ prefix for hex, so "-$10" is -16; a dot or an
    // exponent makes a float, so "2E3" is 2000.0 rather than an integer.
    const Case cases[] = {
        {"315", Kind::Integer, 315, 0},   {"-12", Kind::Integer, -12, 0},  {"+7", Kind::Integer, 7, 0},
        {"$1F", Kind::Integer, 31, 0},    {"-$10", Kind::Integer, -16, 0}, {"0", Kind::Integer, 0, 0},
        {"1.25", Kind::Float, 0, 1.25},   {"-0.5", Kind::Float, 0, -0.5},  {"2E3", Kind::Float, 0, 2000},
        {"1.5e-1", Kind::Float, 0, 0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TLayoutValue v = ValueOf(c.text);
        EXPECT_EQ(v.ValueKind, c.kind);
        // Only the field that matches the kind is compared.
        if (c.kind == Kind::Integer)
            EXPECT_EQ(v.Int, c.i);
        else
            EXPECT_DOUBLE_EQ(v.Float, c.f);
    }
}

TEST(LayoutValues, Strings) {
    struct Case {
        const char* text;
        std::string value;
    };
    // Inside quotes a doubled quote stands for one; #n adds one UTF-16 code unit written out as
    // UTF-8, $ makes n hex, and + joins pieces, also across line breaks.
    const Case cases[] = {
        {"'Form1'", "Form1"},
        {"''", ""},
        {"'it''s'", "it's"},
        {"''''", "'"},
        {"'a'#13#10'b'", "a\r\nb"},
        {"#65#66", "AB"},
        {"'x' + 'y'", "xy"},
        {"'one ' +\n    'two ' +\n    'three'", "one two three"},
        {"'trailing blank '", "trailing blank "},
        {"#228", "\xC3\xA4"},                 // a UTF-16 code unit, written as UTF-8
        {"#$20AC", "\xE2\x82\xAC"},           // in hex
        {"#55357#56832", "\xF0\x9F\x98\x80"}, // a surrogate pair joins into one character
        {"'\xC3\xA4'", "\xC3\xA4"},           // quoted text is UTF-8 as it stands
        {"'(0,84)'", "(0,84)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TLayoutValue v = ValueOf(c.text);
        EXPECT_EQ(v.ValueKind, Kind::String);
        EXPECT_EQ(v.Text, c.value);
    }
}

TEST(LayoutValues, IdentifiersAndSets) {
    TLayoutValue id = ValueOf("alClient");
    EXPECT_EQ(id.ValueKind, Kind::Identifier);
    EXPECT_EQ(id.Text, "alClient");
    // Booleans are identifiers matched without regard to case.
    EXPECT_TRUE(ValueOf("True").AsBoolean("P"));
    EXPECT_FALSE(ValueOf("false").AsBoolean("P"));

    // Set items are split on commas, with blanks around them dropped.
    TLayoutValue set = ValueOf("[d2SideTop, d2SideLeft,d2SideBottom , d2SideRight]");
    EXPECT_EQ(set.ValueKind, Kind::Set);
    EXPECT_THAT(set.Items, ::testing::ElementsAre("d2SideTop", "d2SideLeft", "d2SideBottom", "d2SideRight"));
    EXPECT_TRUE(ValueOf("[]").Items.empty());
}

TEST(LayoutSyntax, TreeWithDottedNamesAndCrLf) {
    // Lines may end in CR LF, a closing END matches without regard to case, and property names may
    // contain dots.
    TLayoutNode root = ParseLayout("object Form1: TForm1\r\n"
                                   "  Left = 1\r\n"
                                   "  object Memo1: TD2Memo\r\n"
                                   "    Position.Point = '(0,84)'\r\n"
                                   "  end\r\n"
                                   "  object Panel1: TD2Panel\r\n"
                                   "  END\r\n"
                                   "end\r\n");
    EXPECT_EQ(root.Name, "Form1");
    EXPECT_EQ(root.ClassName, "TForm1");
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Name, "Memo1");
    EXPECT_EQ(root.Children[0].Properties.at(0).Name, "Position.Point");
    // Lines count from 1, so the property on the fourth line of the text reports 4.
    EXPECT_EQ(root.Children[0].Properties.at(0).Line, 4);
    EXPECT_EQ(root.Children[1].ClassName, "TD2Panel");
}

TEST(LayoutSyntax, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* where;
    };
    const Case cases[] = {
        {"object A: TA\n  P = 'open\nend\n", "line 2"},
        {"object A: TA\n  P =\nend\n", "line 3"},
        {"object A: TA\n  P = [a b]\nend\n", "line 2"},
        {"object A: TA\n  P = 1\n", "line 3"},           // no end
        {"object A TA\nend\n", "line 1"},                // no colon
        {"object A: TA\nend\nend\n", "line 3"},          // text after the last end
        {"object A: TA\n  P = 12abc\nend\n", "line 2"},  // not a number
        {"object A: TA\n  P = #70000\nend\n", "line 2"}, // not a code unit
        {"object A: TA\n  P = 'a' +\nend\n", "line 3"},  // nothing after +
        {"inherited A: TA\nend\n", "line 1"},
        {"", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseLayout(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_THAT(e.Message, HasSubstr(c.where));
        }
    }
}

// ---- reading into components ----

// Records what the reader does to it.
class TThing : public TComponent {
  public:
    using TComponent::TComponent;
    // Points at the fixture's log during a test; null otherwise.
    static std::vector<std::string>* Log;
    std::map<std::string, TLayoutValue> Props;
    std::vector<TComponent*> Children;
    TNotifyEvent OnClick;

    // Logs after handling, so if the base call throws nothing is logged; OnClick is resolved
    // through the context, which finds the root's published handler.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override {
        if (name == "OnClick")
            OnClick = context.FindMethod(value.AsIdentifier(name));
        else if (name == "Value" || name == "Position.Point")
            Props[name] = value;
        else
            TComponent::ReadProperty(name, value, context);
        Log->push_back(Name + "." + name);
    }
    // Called when a child object is attached to this component in the layout; the log shows when
    // that happens.
    void InsertLayoutChild(TComponent* child) override {
        Children.push_back(child);
        Log->push_back(Name + "<-" + child->Name);
    }
    // Logged so the test can see the order in which finished components are notified.
    void Loaded() override { Log->push_back(Name + " loaded"); }
};
std::vector<std::string>* TThing::Log = nullptr;

class TRoot : public TThing {
  public:
    using TThing::TThing;
    TThing* Alpha = nullptr;
    TThing* Beta = nullptr;
    int Clicks = 0;

    // Returns false for a name without a field, which the reader treats as an error (the Gamma
    // case below); logs only on success.
    bool AssignPublishedField(const std::string& name, TComponent* value) override {
        if (name == "Alpha")
            Alpha = dynamic_cast<TThing*>(value);
        else if (name == "Beta")
            Beta = dynamic_cast<TThing*>(value);
        else
            return false;
        Log->push_back("field " + name);
        return true;
    }
    TNotifyEvent PublishedMethod(const std::string& name) override {
        if (name == "AlphaClick") return [this](TObject*) { ++Clicks; };
        return {};
    }
};

class LayoutReading : public ::testing::Test {
  protected:
    std::vector<std::string> log;
    // Constructed with no owner; each test reads into this instance.
    TRoot root{nullptr};
    void SetUp() override {
        TThing::Log = &log;
        // Registered in each SetUp so "object Alpha: TThing" can be created by class name.
        RegisterComponentClass("TThing", [](TComponent* owner) -> TComponent* { return new TThing(owner); });
    }
    void TearDown() override { TThing::Log = nullptr; }
};

TEST_F(LayoutReading, BuildsTheTreeInOrder) {
    // The lower-case "tthing" still finds the registered class, since class lookup ignores case.
    ReadLayout(&root, "TRoot",
               "object Root: TRoot\n"
               "  Value = 1\n"
               "  object Alpha: TThing\n"
               "    Value = 'a'\n"
               "    OnClick = AlphaClick\n"
               "    object Beta: tthing\n"
               "    end\n"
               "  end\n"
               "end\n");
    EXPECT_EQ(root.Name, "Root");
    ASSERT_NE(root.Alpha, nullptr);
    ASSERT_NE(root.Beta, nullptr);
    EXPECT_EQ(root.Alpha->Owner(), &root);
    EXPECT_EQ(root.Beta->Owner(), &root) << "every component is owned by the root";
    EXPECT_EQ(root.Alpha->Props.at("Value").Text, "a");
    ASSERT_TRUE(root.Alpha->OnClick);
    // Calling the event runs the root's AlphaClick handler found through PublishedMethod.
    root.Alpha->OnClick(root.Alpha);
    EXPECT_EQ(root.Clicks, 1);
}

TEST_F(LayoutReading, OrderOfStepsAndLoadedChildrenFirst) {
    ReadLayout(&root, "troot", // the class name is compared without regard to case
               "object Root: TRoot\n"
               "  Value = 1\n"
               "  object Alpha: TThing\n"
               "    Value = 2\n"
               "    object Beta: TThing\n"
               "      Value = 3\n"
               "    end\n"
               "  end\n"
               "end\n");
    // A component's own properties are read before it is inserted into its parent and its field is
    // set, and Loaded runs only after the whole tree, deepest first: Beta, then Alpha, then Root.
    EXPECT_THAT(log, ::testing::ElementsAre("Root.Value", "Alpha.Value", "Root<-Alpha", "field Alpha",
                                            "Beta.Value", "Alpha<-Beta", "field Beta", "Beta loaded",
                                            "Alpha loaded", "Root loaded"));
}

TEST_F(LayoutReading, EveryMismatchIsAnError) {
    struct Case {
        const char* layout;
        const char* message;
    };
    // Each case fails for a different reason: an unknown class, a property no class reads, a
    // handler the root does not publish, a child with no field on the root, a root class other
    // than the one requested, and a number where a handler name must be.
    const Case cases[] = {
        {"object Root: TRoot\n  object Alpha: TNoSuchClass\n  end\nend\n", "TNoSuchClass"},
        {"object Root: TRoot\n  Colour = 1\nend\n", "Colour"},
        {"object Root: TRoot\n  object Alpha: TThing\n    Bogus = 1\n  end\nend\n", "Bogus"},
        {"object Root: TRoot\n  object Alpha: TThing\n    OnClick = NoSuchHandler\n  end\nend\n",
         "NoSuchHandler"},
        {"object Root: TRoot\n  object Gamma: TThing\n  end\nend\n", "Gamma"},
        {"object Other: TOther\nend\n", "TOther"},
        {"object Root: TRoot\n  object Alpha: TThing\n    OnClick = 5\n  end\nend\n", "OnClick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // A fresh root per case, so a partial read in one case cannot affect the next.
        TRoot fresh(nullptr);
        try {
            ReadLayout(&fresh, "TRoot", c.layout);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_THAT(e.Message, HasSubstr(c.message));
            EXPECT_THAT(e.Message, HasSubstr("line "));
        }
    }
}

TEST_F(LayoutReading, ErrorNamesTheLineOfTheProperty) {
    try {
        ReadLayout(&root, "TRoot",
                   "object Root: TRoot\n  object Alpha: TThing\n\n    Bogus = 1\n  end\nend\n");
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_THAT(e.Message, HasSubstr("line 4"));
    }
}

// ---- resources ----

const unsigned char kLayoutBytes[] = "object Root: TRoot\nend\n";
// MAINICON reuses the first 3 bytes of the layout text, so the icon lookup can be checked for
// "obj".
const TResourceEntry kEntries[] = {{"TROOT", kLayoutBytes, sizeof kLayoutBytes - 1},
                                   {"MAINICON", kLayoutBytes, 3}};
const TResourceTable kTable = {kEntries, 2};
const TResourceTable kEmpty = {nullptr, 0};

TEST_F(LayoutReading, ResourceFoundWithoutRegardToCase) {
    TResourceTableScope scope(&kTable);
    for (const char* name : {"TROOT", "TRoot", "troot"}) {
        std::string bytes;
        EXPECT_TRUE(FindResourceData(name, bytes)) << name;
        EXPECT_EQ(bytes, "object Root: TRoot\nend\n");
    }
    std::string bytes;
    // Names must match in full: neither a prefix nor a longer name is found.
    EXPECT_FALSE(FindResourceData("TROO", bytes));
    EXPECT_FALSE(FindResourceData("TROOTX", bytes));
    EXPECT_TRUE(FindIconResource("mainicon", bytes));
    EXPECT_EQ(bytes, "obj");

    // Finds the layout by class name and reads it into the component, returning true.
    EXPECT_TRUE(ReadComponentResource(&root, "TRoot"));
    EXPECT_EQ(root.Name, "Root");
}

TEST_F(LayoutReading, MissingResource) {
    TResourceTableScope scope(&kEmpty);
    std::string bytes;
    EXPECT_FALSE(FindResourceData("TROOT", bytes));
    EXPECT_FALSE(FindIconResource("MAINICON", bytes));
    // A missing resource is reported by a false return, not an exception.
    EXPECT_FALSE(ReadComponentResource(&root, "TRoot"));
}

} // namespace
