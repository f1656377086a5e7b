// The window-layout reader. A layout is text of nested objects:
//
//   object Form1: TForm1
//     Left = 315
//     Caption = 'Form1'
//     OnCreate = FormCreate
//     object Memo1: TD2Memo
//       Position.Point = '(0,84)'
//       Sides = [d2SideTop, d2SideLeft]
//     end
//   end
//
// Values: integers (decimal or $hex, with a sign), floats, strings in single quotes ('' is one
// quote; #nnn is the UTF-16 code unit nnn, pairs of surrogates joined; the parts of one string
// follow each other directly or are joined with +, also across lines), identifiers (True, alClient,
// a handler's name) and sets of identifiers in brackets. Quoted text is taken as UTF-8 bytes.
#pragma once

#include "lcl/classes.h"

#include <string>
#include <vector>

struct TLayoutProperty {
    std::string Name;
    TLayoutValue Value;
    int Line = 0;
};

struct TLayoutNode {
    std::string Name;
    std::string ClassName;
    std::vector<TLayoutProperty> Properties;
    std::vector<TLayoutNode> Children;
    int Line = 0;
};

// Parses a layout; EReadError names the line of a syntax error.
TLayoutNode ParseLayout(const std::string& text);

// Reads layout text into root, whose class name must be the root object's class. Every child is
// made by class name from the registry, owned by root, given its stored properties, inserted into
// its parent and assigned to root's published field of its name; handlers are bound through
// root's published methods. Then Loaded runs on every object read, children first, root last.
// Unknown classes, properties, fields and handlers raise EReadError naming the line.
void ReadLayout(TComponent* root, const std::string& rootClassName, const std::string& text);

// Reads the layout resource named after className into root; false when there is none.
bool ReadComponentResource(TComponent* root, const std::string& className);
