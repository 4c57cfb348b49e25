#pragma once

#include <QtGlobal>

namespace corvalen {

// How many bytes a step takes: the widest the processor has, or a narrower one. Every width
// gives the same result; the narrower ones are there for processors without the wider.
enum class StepWidth { Widest, Sixteen, One };

// The byte steps of the document format's line breaks, each many bytes a step where the
// processor allows, since they run over every byte of a file on open and on save.

// Copies n bytes from in to out, dropping each CR that is followed by LF within them. out may
// be in itself or lie before it: the result is never longer than its input. Returns the number
// of bytes written.
qsizetype foldCrlf(char *out, const char *in, qsizetype n, StepWidth width = StepWidth::Widest);

// Copies n bytes from in to out, writing CR before each LF that does not already follow a CR.
// previous is the byte before in[0] (0 at the start), and is left as the last byte of in. out
// has room for 2 n bytes. Returns the end of what was written.
char *expandLf(char *out, const char *in, qsizetype n, char &previous,
               StepWidth width = StepWidth::Widest);

// The number of LF bytes or units in [from, from + n).
qsizetype countLf(const char *from, qsizetype n, StepWidth width = StepWidth::Widest);
qsizetype countLf(const char16_t *from, qsizetype n, StepWidth width = StepWidth::Widest);
// The LF bytes in each of blocks blocks of blockBytes from from on, to counts.
void countLfPerBlock(const char *from, qsizetype blocks, qsizetype blockBytes, qsizetype *counts,
                     StepWidth width = StepWidth::Widest);
inline qsizetype countLf(const ushort *from, qsizetype n)
{
    return countLf(reinterpret_cast<const char16_t *>(from), n);
}

} // namespace corvalen
