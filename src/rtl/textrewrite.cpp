#include "rtl/textrewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

bool HoldsLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool AnyHoldsLineEnd(std::span<const TReplacement> replacements) {
    return std::any_of(replacements.begin(), replacements.end(),
                       [](const TReplacement& r) { return HoldsLineEnd(r.Old) || HoldsLineEnd(r.New); });
}

namespace {

// Whether the two texts can share a byte where both occur: one holds the other, or an end of
// one is a start of the other.
bool CanOverlap(std::string_view a, std::string_view b) {
    if (a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos) return true;
    for (std::size_t k = 1; k < std::min(a.size(), b.size()); ++k)
        if (a.substr(a.size() - k) == b.substr(0, k) || b.substr(b.size() - k) == a.substr(0, k)) return true;
    return false;
}

} // namespace

// One forward pass: the line ends (first pass only) and a group of replacements that cannot
// meet. Positions that start a line end or possibly an old text are found 16 bytes at a time
// by their first two bytes.
struct TTextRewrite::TPass {
    std::vector<std::string> Old, New;
    bool LineEnds = false;
    std::size_t Look = 0; // bytes beyond a position that deciding it may need
    TTextBuffer In;       // this pass's input not yet settled
    char Tail = 0;        // the last byte of the input so far
    bool Any = false;     // whether there was input
    struct TProbe {
        unsigned char First, Second;
        bool HasSecond;
    };
    std::vector<TProbe> Probes;
    bool Starts[256] = {};
    // Each old text's first eight bytes (fewer when shorter) as a word, and the mask of them.
    struct TKey {
        std::uint64_t Head = 0, Mask = 0;
    };
    std::vector<TKey> Keys;

    // Whether replacement r, coming after this pass's own, can be applied together with them.
    bool Admits(const TReplacement& r) const {
        for (std::size_t i = 0; i < Old.size(); ++i)
            if (CanOverlap(Old[i], r.Old) || New[i].empty() || CanOverlap(New[i], r.Old)) return false;
        return true;
    }

    void AddProbe(unsigned char first, unsigned char second, bool hasSecond) {
        for (const TProbe& p : Probes)
            if (p.First == first && (!p.HasSecond || (hasSecond && p.Second == second))) return;
        Probes.push_back({first, second, hasSecond});
        Starts[first] = true;
    }

    void Prepare() {
        if (LineEnds) AddProbe('\r', 0, false), AddProbe('\n', 0, false);
        Look = LineEnds ? 1 : 0;
        for (const std::string& o : Old) {
            TKey key;
            const std::size_t head = std::min<std::size_t>(8, o.size());
            std::memcpy(&key.Head, o.data(), head);
            std::memset(&key.Mask, 0xFF, head);
            Keys.push_back(key);
            AddProbe(static_cast<unsigned char>(o[0]), o.size() > 1 ? static_cast<unsigned char>(o[1]) : 0,
                     o.size() > 1);
            Look = std::max(Look, o.size() - 1);
        }
    }

    // Rewrites d[0, n) into out as far as it is settled without the bytes that follow (all of
    // it when last) and gives the count of input bytes settled.
    std::size_t Run(const char* d, std::size_t n, bool last, TTextBuffer& out) {
        if (n) Tail = d[n - 1], Any = true;
        const std::size_t limit = last ? n : (n > Look ? n - Look : 0);
        std::size_t done = 0; // input before done is written out
        const auto at = [&](std::size_t q) {
            if (q < done) return;
            const char c = d[q];
            if (LineEnds && (c == '\n' || c == '\r')) {
                out.Append(d + done, q - done);
                out.Append("\r\n", 2);
                done = q + 1;
                if (c == '\r' && done < n && d[done] == '\n') ++done;
                return;
            }
            // The next eight bytes at once (fewer at the end), against each old text's first eight.
            std::uint64_t word = 0;
            std::memcpy(&word, d + q, std::min<std::size_t>(8, n - q));
            for (std::size_t i = 0; i < Old.size(); ++i) {
                const std::string& o = Old[i];
                if ((word & Keys[i].Mask) == Keys[i].Head && o.size() <= n - q &&
                    (o.size() <= 8 || std::memcmp(d + q + 8, o.data() + 8, o.size() - 8) == 0)) {
                    out.Append(d + done, q - done);
                    out.Append(New[i]);
                    done = q + o.size();
                    return;
                }
            }
        };
        std::size_t p = 0;
#ifdef __SSE2__
        if (Probes.size() <= 8) {
            __m128i first[8], second[8];
            for (std::size_t i = 0; i < Probes.size(); ++i) {
                first[i] = _mm_set1_epi8(static_cast<char>(Probes[i].First));
                second[i] = _mm_set1_epi8(static_cast<char>(Probes[i].Second));
            }
            const std::size_t probes = Probes.size();
            for (; p + 17 <= n && p + 16 <= limit; p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + 1));
                __m128i hits = _mm_setzero_si128();
                for (std::size_t i = 0; i < probes; ++i) {
                    __m128i h = _mm_cmpeq_epi8(v, first[i]);
                    if (Probes[i].HasSecond) h = _mm_and_si128(h, _mm_cmpeq_epi8(next, second[i]));
                    hits = _mm_or_si128(hits, h);
                }
                for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits; bits &= bits - 1)
                    at(p + static_cast<std::size_t>(__builtin_ctz(bits)));
            }
        }
#endif
        for (; p < limit; ++p)
            if (Starts[static_cast<unsigned char>(d[p])]) at(p);
        const std::size_t settled = std::max(done, limit);
        out.Append(d + done, settled - done);
        if (last && LineEnds && Any && Tail != '\r' && Tail != '\n') out.Append("\r\n", 2);
        return settled;
    }
};

TTextRewrite::TTextRewrite(std::span<const TReplacement> replacements, bool lineEnds) {
    FPasses.emplace_back();
    FPasses[0].LineEnds = lineEnds;
    for (const TReplacement& r : replacements) {
        if (!FPasses.back().Admits(r)) FPasses.emplace_back();
        FPasses.back().Old.emplace_back(r.Old);
        FPasses.back().New.emplace_back(r.New);
    }
    for (TPass& p : FPasses)
        p.Prepare();
}

TTextRewrite::~TTextRewrite() = default;

void TTextRewrite::Put(std::string_view piece, TTextBuffer& out) {
    TPass& first = FPasses[0];
    TTextBuffer& to = FPasses.size() > 1 ? FPasses[1].In : out;
    if (first.In.Size() > 0) {
        // Settle the bytes kept from before together with the start of the piece; the rest of
        // the piece is then read where it lies.
        const std::size_t kept = first.In.Size(), take = std::min(piece.size(), first.Look + 1);
        first.In.Append(piece.data(), take);
        const std::size_t settled = first.Run(first.In.Data(), first.In.Size(), false, to);
        if (take == piece.size()) {
            first.In.EraseFront(settled);
            Flow(1, false, out);
            return;
        }
        first.In.Reset();
        piece.remove_prefix(settled - kept);
    }
    const std::size_t settled = first.Run(piece.data(), piece.size(), false, to);
    first.In.Append(piece.data() + settled, piece.size() - settled);
    Flow(1, false, out);
}

void TTextRewrite::Finish(TTextBuffer& out) {
    Flow(0, true, out);
}

void TTextRewrite::Flow(std::size_t from, bool last, TTextBuffer& out) {
    for (std::size_t k = from; k < FPasses.size(); ++k) {
        TPass& p = FPasses[k];
        TTextBuffer& to = k + 1 < FPasses.size() ? FPasses[k + 1].In : out;
        p.In.EraseFront(p.Run(p.In.Data(), p.In.Size(), last, to));
    }
}

void RewriteText(std::string_view text, std::span<const TReplacement> replacements, bool lineEnds,
                 TTextBuffer& out) {
    TTextRewrite rewrite(replacements, lineEnds);
    rewrite.Put(text, out);
    rewrite.Finish(out);
}
