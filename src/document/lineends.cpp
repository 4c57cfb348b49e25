/*
 * Turns CR LF into LF and back and counts LFs, many bytes at a time where the processor allows. A
 * function that has several step sizes starts with the widest, and each smaller one goes on from
 * the index where the last stopped, down to single bytes, so the result does not depend on the
 * width. Pairs split between steps are seen by loading the same bytes again, shifted by one.
 */
#include "lineends.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
// Set for x86-64 builds whatever processor they will run on; wide() decides at run time whether
// the code is used.
#define CORVALEN_WIDE_STEPS 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvalen {

#if defined(CORVALEN_WIDE_STEPS)
// Sixty-four bytes a step where the processor compresses and expands bytes by a mask; the
// steps below take over where it does not, and for the last bytes.
namespace {

// Lets single functions use these instructions while the rest is compiled for the plain target.
// Such a function may be called only after wide() returned true, or the processor may meet an
// instruction it does not know.
#define CORVALEN_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt")))

bool wide()
{
    // The processor is asked once; later calls read the stored answer.
    static const bool supported = __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512vbmi2");
    return supported;
}

// Returns how many bytes of in were handled and moves out past what was written; fewer than 65
// bytes are left for the caller.
CORVALEN_WIDE qsizetype foldWide(char *&out, const char *in, qsizetype n)
{
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    qsizetype i = 0;
    char *o = out;
    // The store never reaches bytes not yet loaded: o stays at or before in + i.
    for (; i + 65 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __m512i next = _mm512_loadu_si512(in + i + 1);
        const __mmask64 drop = _mm512_cmpeq_epi8_mask(v, cr) & _mm512_cmpeq_epi8_mask(next, lf);
        // The kept bytes close up at the low end and the rest of the 64 are zeros, which the next
        // store or the caller's steps write over.
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(~drop, v));
        o += 64 - __builtin_popcountll(drop);
    }
    out = o;
    return i;
}

// From in[1] on: the caller has written in[0].
CORVALEN_WIDE qsizetype expandWide(char *&out, const char *in, qsizetype n)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m512i crs = _mm512_set1_epi8('\r');
    qsizetype i = 1;
    char *o = out;
    // Thirty-two bytes in, up to sixty-four out: out has room for 2 n.
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i - 1));
        std::uint32_t add = std::uint32_t(_mm256_cmpeq_epi8_mask(v, lf)) &
                            ~std::uint32_t(_mm256_cmpeq_epi8_mask(before, cr));
        if (add == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), v);
            o += 32;
            continue;
        }
        // The r-th added CR goes before byte j, at j + r; the bytes fill the other places.
        std::uint64_t inserted = 0;
        // For LFs at bytes 3 and 5 the CRs go to places 3 and 6, so that byte 3 lands at 4, byte 4
        // at 5 and byte 5 at 7. Each round clears the lowest bit of add.
        for (int r = 0; add != 0; ++r, add &= add - 1)
            inserted |= std::uint64_t(1) << (__builtin_ctz(add) + r);
        const int count = __builtin_popcountll(inserted);
        // The low 32 + count places are filled, 34 of them for two CRs. With 32 CRs the shift
        // would be by 64, which C++ leaves undefined, so that case is given apart.
        const std::uint64_t used =
            count == 32 ? ~std::uint64_t(0) : (std::uint64_t(1) << (32 + count)) - 1;
        const __mmask64 places = ~inserted & used;
        // places has exactly 32 bits set, one for each byte of v, and expand lays the bytes into
        // them in order.
        const __m512i spread = _mm512_maskz_expand_epi8(places, _mm512_castsi256_si512(v));
        _mm512_storeu_si512(o, _mm512_mask_mov_epi8(spread, inserted, crs));
        o += 32 + count;
    }
    out = o;
    return i;
}

// Adds to count and does not reset it, and returns the bytes covered; up to 63 are left to the
// caller.
CORVALEN_WIDE qsizetype countWide(const char *from, qsizetype n, qsizetype &count)
{
    const __m512i lf = _mm512_set1_epi8('\n');
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64)
        count += __builtin_popcountll(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(from + i), lf));
    return i;
}

CORVALEN_WIDE void countBlocksWide(const char *from, qsizetype blocks, qsizetype blockBytes,
                                   qsizetype *counts)
{
    for (qsizetype b = 0; b < blocks; ++b, from += blockBytes) {
        counts[b] = 0;
        // The returned index is not looked at, so blockBytes must be a multiple of 64 or the end
        // of each block would go uncounted.
        countWide(from, blockBytes, counts[b]);
    }
}

} // namespace
#endif

#if defined(__SSE2__)
namespace {

__m128i load(const char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

void store(char *at, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), v);
}

const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

// All ones in the lanes below lane.
__m128i below(int lane)
{
    // For lane 3 this sets lanes 0, 1 and 2; for lane 0 it sets none.
    return _mm_cmpgt_epi8(_mm_set1_epi8(char(lane)), lanes);
}

} // namespace
#endif

// Returns the length written, at most n, and may work in place, as out never gets ahead of in. A
// CR in the last place is kept, since its follower is not known here: a, CR, LF, b, CR becomes a,
// LF, b, CR with length 4.
qsizetype foldCrlf(char *out, const char *in, qsizetype n, StepWidth width)
{
    qsizetype i = 0;
    char *o = out;
#if defined(CORVALEN_WIDE_STEPS)
    if (width == StepWidth::Widest && wide())
        i = foldWide(o, in, n);
#endif
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Sixteen bytes a step, with the byte after them to see an LF after the last. The store
    // never reaches bytes not yet loaded: o stays at or before in + i.
    while (width != StepWidth::One && i + 17 <= n) {
        __m128i v = load(in + i);
        const __m128i next = load(in + i + 1);
        unsigned drop = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(next, lf))));
        const int dropped = __builtin_popcount(drop);
        // Highest first, so that the lanes of the lower ones have not moved yet.
        while (drop != 0) {
            const int lane = 31 - __builtin_clz(drop);
            drop &= ~(1u << lane);
            const __m128i keep = below(lane);
            // Lanes below the CR stay, and those from it on take their upper neighbour, which
            // overwrites the CR. With CRs to drop in lanes 2 and 7, lane 7 goes first and lane 2
            // is still in place afterwards.
            v = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_srli_si128(v, 1)));
        }
        store(o, v);
        o += 16 - dropped;
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        *o = in[i];
        // Each byte is written, but after a dropped CR o stays where it is, so that the LF takes
        // its place.
        o += !(in[i] == '\r' && i + 1 < n && in[i + 1] == '\n');
    }
    return o - out;
}

// Returns the end of what was written; out needs room for 2 n bytes. previous is the byte before
// in[0] and is set to the last byte on return, so a text may come in pieces: after a piece ending
// in CR, one starting with LF gets no second CR. An empty piece leaves previous as it was.
char *expandLf(char *out, const char *in, qsizetype n, char &previous, StepWidth width)
{
    if (n == 0)
        return out;
    qsizetype i = 0;
    auto one = [&](char c, char before) {
        if (c == '\n' && before != '\r')
            *out++ = '\r';
        *out++ = c;
    };
    // The first byte goes alone because its predecessor is in previous and not in memory before
    // in; the wider steps load from in + i - 1.
    one(in[0], previous);
    i = 1;
#if defined(CORVALEN_WIDE_STEPS)
    if (width == StepWidth::Widest && wide())
        i = expandWide(out, in, n);
#endif
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (width != StepWidth::One && i + 16 <= n) {
        const __m128i v = load(in + i);
        const __m128i before = load(in + i - 1);
        const unsigned add = unsigned(
            _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(v, lf))));
        if (add == 0) {
            store(out, v);
            out += 16;
        } else if ((add & (add - 1)) == 0) {
            // One CR to add, the usual case: the lanes from it on move up by one.
            const int lane = __builtin_ctz(add);
            const __m128i low = below(lane);
            const __m128i at = _mm_cmpeq_epi8(_mm_set1_epi8(char(lane)), lanes);
            const __m128i moved = _mm_andnot_si128(_mm_or_si128(low, at), _mm_slli_si128(v, 1));
            store(out,
                  _mm_or_si128(_mm_or_si128(_mm_and_si128(low, v), moved), _mm_and_si128(at, cr)));
            // Moving up by one pushes the last byte out of the register, so it is written apart.
            // With the LF in lane 4, bytes 0 to 3 stay, the CR takes place 4 and the LF place 5,
            // 17 bytes in all.
            out[16] = in[i + 15];
            out += 17;
        } else {
            // With two or more CRs to add in one step, the bytes are written singly.
            for (qsizetype k = i; k < i + 16; ++k)
                one(in[k], in[k - 1]);
        }
        i += 16;
    }
#endif
    for (; i < n; ++i)
        one(in[i], in[i - 1]);
    previous = in[n - 1];
    return out;
}

qsizetype countLf(const char *from, qsizetype n, StepWidth width)
{
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(CORVALEN_WIDE_STEPS)
    if (width == StepWidth::Widest && wide())
        i = countWide(from, n, count);
#endif
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Per-lane counts in bytes, summed before they could overflow.
    while (width != StepWidth::One && i + 16 <= n) {
        __m128i lanesCount = zero;
        // A lane gains at most 1 a step, so 255 steps, or 4080 bytes, are the most that a byte can
        // count.
        const qsizetype steps = std::min<qsizetype>((n - i) / 16, 255);
        for (qsizetype s = 0; s < steps; ++s, i += 16)
            lanesCount = _mm_sub_epi8(lanesCount, _mm_cmpeq_epi8(load(from + i), lf));
        // Sums each half of eight lanes; a half is at most 8 * 255 = 2040, so reading 16 bits of
        // the upper one is enough.
        const __m128i sums = _mm_sad_epu8(lanesCount, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < n; ++i)
        count += from[i] == '\n';
    return count;
}

void countLfPerBlock(const char *from, qsizetype blocks, qsizetype blockBytes, qsizetype *counts,
                     StepWidth width)
{
#if defined(CORVALEN_WIDE_STEPS)
    // Block sizes that are no multiple of 64 go through countLf, which also counts the bytes left
    // over.
    if (width == StepWidth::Widest && blockBytes % 64 == 0 && wide()) {
        countBlocksWide(from, blocks, blockBytes, counts);
        return;
    }
#endif
    for (qsizetype b = 0; b < blocks; ++b)
        counts[b] = countLf(from + b * blockBytes, blockBytes, width);
}

// n counts UTF-16 units, eight of them a step; there is no wider step for these.
qsizetype countLf(const char16_t *from, qsizetype n, StepWidth width)
{
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i zero = _mm_setzero_si128();
    while (width != StepWidth::One && i + 8 <= n) {
        __m128i lanesCount = zero;
        // The sum below reads the lanes as signed 16-bit numbers, so each may count to 32767 at
        // most.
        const qsizetype steps = std::min<qsizetype>((n - i) / 8, 32767);
        for (qsizetype s = 0; s < steps; ++s, i += 8)
            lanesCount = _mm_sub_epi16(
                lanesCount,
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)), lf));
        // Eight 16-bit counts: pairs summed into 32-bit lanes, then across.
        __m128i sums = _mm_madd_epi16(lanesCount, _mm_set1_epi16(1));
        // The two swaps add the halves and then the neighbours, after which each lane holds the
        // full sum and the lowest is read.
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        count += _mm_cvtsi128_si32(sums);
    }
#endif
    for (; i < n; ++i)
        count += from[i] == u'\n';
    return count;
}

} // namespace corvalen
