// The one rewrite that every replacement and every line-end rule of the runtime layer goes
// through: a forward pass over the text, given whole or piece by piece, written out as it goes.
#pragma once

#include "rtl/textbuffer.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// One replacement: every occurrence of Old becomes New. Old is never empty.
struct TReplacement {
    std::string_view Old;
    std::string_view New;
};

// Whether the text holds a CR or an LF.
bool HoldsLineEnd(std::string_view text);
// Whether an old or a new text of the replacements holds a CR or an LF: such a replacement may
// join or split lines, and cannot go through a rewrite that also writes the line ends.
bool AnyHoldsLineEnd(std::span<const TReplacement> replacements);

// The rewrite of one text: each replacement in order, with the result of running each one over
// the whole result of the one before (occurrences found from the left, never overlapping, and
// what was put in not searched again); and, with lineEnds, every line end (CR LF, a lone LF, a
// lone CR; LF CR is two) written as CR LF, and one after a last line that has none. With
// lineEnds no old or new text may hold a CR or LF. Replacements that cannot meet (no old text
// overlaps another, and no new text, alone or beside what surrounds it, holds a later old text)
// are applied together in one pass; the others get a pass each.
class TTextRewrite {
  public:
    TTextRewrite(std::span<const TReplacement> replacements, bool lineEnds);
    ~TTextRewrite();

    // Adds the next piece of the text and appends to out as much of the result as is settled.
    // Raises std::bad_alloc.
    void Put(std::string_view piece, TTextBuffer& out);
    // Ends the text: appends the rest of the result.
    void Finish(TTextBuffer& out);

  private:
    struct TPass;
    void Flow(std::size_t from, bool last, TTextBuffer& out);

    std::vector<TPass> FPasses;
};

// The whole text rewritten: TTextRewrite given the text in one piece.
void RewriteText(std::string_view text, std::span<const TReplacement> replacements, bool lineEnds,
                 TTextBuffer& out);
