// The rewrite of a file's text as its bytes come in: what each encoding gives, and that where
// the chunks end changes nothing.
#include "rtl/textfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr TReplacement kPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};

struct TResult {
    std::string Out;
    TTextEncoding Encoding;
    bool Marked;
};

// The bytes given in chunks that end at the cuts (ascending); each chunk appended to what the
// one before left.
TResult PutInChunks(std::string_view bytes, bool asSaved, const std::vector<size_t>& cuts) {
    TTextFileRewrite text(kPairs, asSaved);
    TTextBuffer raw, out;
    size_t from = 0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const size_t to = k < cuts.size() ? cuts[k] : bytes.size();
        raw.Append(bytes.substr(from, to - from));
        from = to;
        text.Put(raw, k == cuts.size(), out);
        // At most the start of a mark, or an odd byte and a high surrogate, waits.
        EXPECT_LE(raw.Size(), k == cuts.size() ? 0u : 3u);
    }
    return {std::string(out.View()), text.Encoding(), text.Marked()};
}

TEST(TTextFileRewrite, EachEncodingAsTextAndAsSaved) {
    struct TCase {
        std::string In, Text, Saved;
        TTextEncoding Encoding;
    };
    const TCase cases[] = {
        {"TuELED\nueled", "TbgraLedEx\r\nbgraExLed\r\n", "TbgraLedEx\r\nbgraExLed\r\n", TTextEncoding::Plain},
        {"\xEF\xBB"s, "\xEF\xBB\r\n"s, "\xEF\xBB\r\n"s, TTextEncoding::Plain},
        {"\xEF\xBB\xBFueled\xE9\r", "bgraExLed\xE9\r\n",
         "\xEF\xBB\xBF"
         "bgraExLed\xE9\r\n",
         TTextEncoding::Utf8Bom},
        {"\xFF\xFEu\0e\0l\0e\0d\0\x3D\xD8\x00\xDE"s, "bgraExLed\xF0\x9F\x98\x80\r\n",
         "\xFF\xFE"
         "b\0g\0r\0a\0E\0x\0L\0e\0d\0\x3D\xD8\x00\xDE\r\0\n\0"s,
         TTextEncoding::Utf16LE},
        {"\xFE\xFF\0\r\0\xE9\xD8"s, "\r\n\xC3\xA9\r\n", "\xFE\xFF\0\r\0\n\0\xE9\0\r\0\n"s,
         TTextEncoding::Utf16BE},
    };
    for (const TCase& c : cases) {
        for (const bool asSaved : {false, true}) {
            const TResult r = PutInChunks(c.In, asSaved, {});
            EXPECT_EQ(r.Out, asSaved ? c.Saved : c.Text) << testing::PrintToString(c.In) << " " << asSaved;
            EXPECT_EQ(r.Encoding, c.Encoding) << testing::PrintToString(c.In);
            EXPECT_EQ(r.Marked, c.Encoding != TTextEncoding::Plain) << testing::PrintToString(c.In);
        }
    }
}

// Random files, each with a mark, the start of one or none, of the bytes that matter to the marks,
// the line ends, the pairs and UTF-16's surrogates, put in up to four chunks (empty ones too,
// the first one short of a mark): the result is that of the bytes put at once.
TEST(TTextFileRewrite, ChunksCutAnywhereMatchTheWhole) {
    const std::string prefixes[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF", "\xEF\xBB", "\xFF"};
    const std::string alphabet = "uledTELD\r\n\0\xD8\xDC\x3D\xC3\xA9"s;
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes = prefixes[rng() % std::size(prefixes)];
        for (size_t k = 0, n = rng() % 40; k < n; ++k)
            bytes.push_back(alphabet[rng() % alphabet.size()]);
        std::vector<size_t> cuts;
        for (size_t k = 0, n = rng() % 4; k < n; ++k)
            cuts.push_back(rng() % (bytes.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        for (const bool asSaved : {false, true}) {
            const TResult whole = PutInChunks(bytes, asSaved, {});
            const TResult pieces = PutInChunks(bytes, asSaved, cuts);
            std::string what = testing::PrintToString(bytes) + (asSaved ? " as saved, cut at" : ", cut at");
            for (const size_t cut : cuts)
                what += " " + std::to_string(cut);
            ASSERT_EQ(pieces.Out, whole.Out) << what;
            ASSERT_EQ(pieces.Encoding, whole.Encoding) << what;
            ASSERT_EQ(pieces.Marked, whole.Marked) << what;
        }
    }
}

} // namespace
