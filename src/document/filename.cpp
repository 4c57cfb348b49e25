/*
 * Converts file names between bytes and UTF-16 so that any bytes, valid UTF-8 or not, come back
 * unchanged. fileNameText() decodes the valid sequences and turns each other byte into a lone low
 * surrogate, which no valid sequence can yield; fileNameBytes() turns those back into single
 * bytes.
 */
#include "filename.h"

namespace corvalen {

namespace {

constexpr char16_t escapeBase = 0xDC00; // + the byte, 0x80-0xFF

// The length of the valid UTF-8 sequence at the start of bytes (shortest form, no surrogate,
// at most U+10FFFF), or 0; its code point in point.
int validSequence(const unsigned char *bytes, qsizetype size, char32_t &point)
{
    const unsigned char first = bytes[0];
    int length;
    char32_t least;
    if (first < 0x80) {
        point = first;
        // 0xC0 and 0xC1 are left out, as they could only start overlong forms.
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        least = 0x80;
        point = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        least = 0x800;
        point = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        least = 0x10000;
        point = first & 0x07;
    } else {
        return 0;
    }
    if (size < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (bytes[i] & 0x3F);
    }
    // E0 80 AF gives 0x2F, below 0x800, and is refused as overlong. ED B2 80 would give 0xDC80,
    // the same unit as the escape of byte 0x80, so surrogates are refused too.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString fileNameText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t point;
        const int length = validSequence(data + at, bytes.size() - at, point);
        if (length == 0) {
            // Bytes below 0x80 are valid by themselves, so this one is 0x80 or more: a lone 0xE9
            // becomes 0xDCE9. Only one byte is passed over, and the next may start a valid
            // sequence.
            text += QChar(char16_t(escapeBase + data[at]));
            ++at;
            continue;
        }
        if (point >= 0x10000) {
            text += QChar(QChar::highSurrogate(point));
            text += QChar(QChar::lowSurrogate(point));
        } else {
            text += QChar(char16_t(point));
        }
        at += length;
    }
    return text;
}

QByteArray fileNameBytes(QStringView name)
{
    QByteArray bytes;
    // Three bytes a unit are enough: a surrogate pair takes four for its two units.
    bytes.reserve(name.size() * 3);
    const auto put = [&](char32_t point) {
        if (point < 0x80) {
            bytes += char(point);
        } else if (point < 0x800) {
            bytes += char(0xC0 | point >> 6);
            bytes += char(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            bytes += char(0xE0 | point >> 12);
            bytes += char(0x80 | (point >> 6 & 0x3F));
            bytes += char(0x80 | (point & 0x3F));
        } else {
            bytes += char(0xF0 | point >> 18);
            bytes += char(0x80 | (point >> 12 & 0x3F));
            bytes += char(0x80 | (point >> 6 & 0x3F));
            bytes += char(0x80 | (point & 0x3F));
        }
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Pairs are taken whole before the escape test, because a low half such as 0xDC80 lies in
        // the escape range and would otherwise go out as a byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF) {
            bytes += char(unit - escapeBase);
        } else if (QChar::isSurrogate(unit)) {
            // Other lone surrogates stand for no byte and become U+FFFD, so such a name does not
            // survive the way back.
            put(QChar::ReplacementCharacter);
        } else {
            put(unit);
        }
    }
    return bytes;
}

} // namespace corvalen
