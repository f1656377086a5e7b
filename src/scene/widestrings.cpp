/*
 * Builds checked line access and the CR LF joined text on the subclass's count and getter; no
 * separator follows the last line.
 */
#include "scene/widestrings.h"

#include "rtl/exceptions.h"

const std::u16string& TD2WideStrings::Strings(int i) const {
    if (i < 0 || i >= Count()) throw Exception("List index (" + std::to_string(i) + ") out of bounds");
    return Get(i);
}

std::u16string TD2WideStrings::Text() const {
    std::u16string out;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) out += u"\r\n";
        out += Get(i);
    }
    return out;
}
