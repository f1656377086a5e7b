/*
 * Replaces every occurrence of one text by another through the shared text rewrite, leaving line
 * ends as they are.
 */
#include "rtl/strutils.h"

#include "rtl/exceptions.h"
#include "rtl/textrewrite.h"

std::string StringReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
    return GuardMemory([&] {
        // An empty old text is returned unchanged, since TReplacement requires a non-empty Old.
        if (oldText.empty()) return std::string(text);
        const TReplacement pair{oldText, newText};
        TTextBuffer out;
        RewriteText(text, {&pair, 1}, false, out);
        return std::string(out.View());
    });
}
