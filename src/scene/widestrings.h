// A list of UTF-16 lines, as the memo exposes its text.
#pragma once

#include "lcl/classes.h"

#include <string>

class TD2WideStrings : public TPersistent {
  public:
    // Appends a line; its index.
    virtual int Add(const std::u16string& line) = 0;
    virtual void Clear() = 0;
    int Count() const { return GetCount(); }
    // Line i; an index outside 0 .. Count() - 1 raises an exception.
    const std::u16string& Strings(int i) const;
    // The lines joined by CR LF.
    std::u16string Text() const;

  protected:
    virtual int GetCount() const = 0;
    virtual const std::u16string& Get(int i) const = 0;
};
