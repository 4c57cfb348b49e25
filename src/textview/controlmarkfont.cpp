// A font of two empty glyphs, for the marks' characters: it gives each mark its advance in
// any font, since a font that lacks a character falls back to the next family, and draws
// nothing, as the marks are drawn over it.
#include "controlmarks.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <vector>

namespace corvalen {

namespace {

constexpr int unitsPerEm = 1000;

class Writer {
public:
    void u16(quint16 v)
    {
        const quint16 be = qToBigEndian(v);
        bytes.append(reinterpret_cast<const char *>(&be), 2);
    }
    void u32(quint32 v)
    {
        const quint32 be = qToBigEndian(v);
        bytes.append(reinterpret_cast<const char *>(&be), 4);
    }
    void zeros(int n) { bytes.append(n, '\0'); }
    QByteArray bytes;
};

struct Table {
    const char *tag;
    QByteArray data;
};

QByteArray head()
{
    Writer w;
    w.u32(0x00010000); // version
    w.u32(0x00010000); // font revision
    w.u32(0);          // checksum adjustment
    w.u32(0x5F0F3CF5); // magic
    w.u16(0x000B);     // baseline at 0, integer scaling
    w.u16(unitsPerEm);
    w.zeros(16); // created, modified
    w.zeros(8);  // bounding box
    w.u16(0);    // style
    w.u16(6);    // smallest readable size
    w.u16(2);    // direction hint
    w.u16(0);    // short offsets in loca
    w.u16(0);    // glyph data format
    return w.bytes;
}

QByteArray hhea(int glyphs, int widest)
{
    Writer w;
    w.u32(0x00010000);
    // Low, so that a line with a mark is no higher than without.
    w.u16(100); // ascender
    w.u16(0);   // descender
    w.u16(0);   // line gap
    w.u16(quint16(widest));
    w.zeros(6); // min left and right side bearing, max extent
    w.u16(1);   // caret slope rise
    w.zeros(4); // caret slope run, caret offset
    w.zeros(8); // reserved
    w.u16(0);   // metric data format
    w.u16(quint16(glyphs));
    return w.bytes;
}

QByteArray maxp(int glyphs)
{
    Writer w;
    w.u32(0x00010000);
    w.u16(quint16(glyphs));
    w.zeros(4);
    w.zeros(4);
    w.u16(2); // zones
    w.zeros(16);
    return w.bytes;
}

QByteArray os2()
{
    Writer w;
    w.u16(1);    // version
    w.u16(500);  // average width
    w.u16(400);  // weight
    w.u16(5);    // width
    w.u16(0);    // embedding allowed
    w.zeros(16); // sub- and superscript sizes and offsets
    w.zeros(4);  // strikeout
    w.u16(0);    // family class
    w.zeros(10); // panose
    w.zeros(16); // unicode ranges
    w.bytes.append("CRVL", 4);
    w.u16(0x0040);     // regular
    w.u16(nulStandIn); // first character
    w.u16(crStandIn);  // last character
    w.u16(100);        // typographic ascender
    w.u16(0);          // descender
    w.u16(0);          // line gap
    w.u16(100);        // Windows ascent
    w.u16(0);          // Windows descent
    w.zeros(8);        // code page ranges
    return w.bytes;
}

// Format 4: one segment for each character, then the closing one.
QByteArray cmap(const std::vector<std::pair<char16_t, int>> &characters)
{
    const int segments = int(characters.size()) + 1;
    int power = 1;
    int log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    Writer sub;
    sub.u16(4);
    sub.u16(quint16(16 + segments * 8));
    sub.u16(0);
    sub.u16(quint16(segments * 2));
    sub.u16(quint16(power * 2));
    sub.u16(quint16(log));
    sub.u16(quint16(segments * 2 - power * 2));
    for (const auto &[c, glyph] : characters)
        sub.u16(c);
    sub.u16(0xFFFF);
    sub.u16(0); // reserved
    for (const auto &[c, glyph] : characters)
        sub.u16(c);
    sub.u16(0xFFFF);
    for (const auto &[c, glyph] : characters)
        sub.u16(quint16(glyph - c));
    sub.u16(1);
    sub.zeros(segments * 2); // no range offsets

    Writer w;
    w.u16(0);
    w.u16(1);
    w.u16(3); // Windows, Unicode BMP
    w.u16(1);
    w.u32(12);
    w.bytes += sub.bytes;
    return w.bytes;
}

QByteArray name(const QString &family)
{
    const std::array<std::pair<int, QString>, 4> names = {
        {{1, family}, {2, QStringLiteral("Regular")}, {4, family}, {6, family}}};
    QByteArray strings;
    Writer w;
    w.u16(0);
    w.u16(quint16(names.size()));
    w.u16(quint16(6 + names.size() * 12));
    for (const auto &[id, text] : names) {
        QByteArray utf16;
        for (const QChar c : text) {
            utf16.append(char(c.unicode() >> 8));
            utf16.append(char(c.unicode() & 0xFF));
        }
        w.u16(3);
        w.u16(1);
        w.u16(0x0409);
        w.u16(quint16(id));
        w.u16(quint16(utf16.size()));
        w.u16(quint16(strings.size()));
        strings += utf16;
    }
    return w.bytes + strings;
}

QByteArray post()
{
    Writer w;
    w.u32(0x00030000); // no glyph names
    w.zeros(28);
    return w.bytes;
}

QByteArray fontFile(const QString &family)
{
    // Glyph 0 is the font's missing glyph, then the marks', in the order of their numbers.
    static_assert(crGlyph == 1 && nulGlyph == 2);
    const std::vector<int> advances = {0, int(crEm * unitsPerEm), int(nulEm * unitsPerEm)};
    const int glyphs = int(advances.size());
    Writer hmtx;
    for (const int advance : advances) {
        hmtx.u16(quint16(advance));
        hmtx.u16(0);
    }
    Writer loca;
    for (int i = 0; i <= glyphs; ++i)
        loca.u16(0); // every glyph empty
    std::vector<Table> tables = {
        {"OS/2", os2()},
        {"cmap", cmap({{nulStandIn, int(nulGlyph)}, {crStandIn, int(crGlyph)}})},
        {"glyf", QByteArray()},
        {"head", head()},
        {"hhea", hhea(glyphs, *std::max_element(advances.begin(), advances.end()))},
        {"hmtx", hmtx.bytes},
        {"loca", loca.bytes},
        {"maxp", maxp(glyphs)},
        {"name", name(family)},
        {"post", post()},
    };
    const int count = int(tables.size());
    int power = 1;
    int log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    Writer w;
    w.u32(0x00010000);
    w.u16(quint16(count));
    w.u16(quint16(power * 16));
    w.u16(quint16(log));
    w.u16(quint16(count * 16 - power * 16));
    quint32 offset = 12 + 16 * count;
    QByteArray data;
    for (const Table &table : tables) {
        quint32 sum = 0;
        QByteArray padded = table.data;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        for (qsizetype i = 0; i < padded.size(); i += 4)
            sum += qFromBigEndian<quint32>(padded.constData() + i);
        w.bytes.append(table.tag, 4);
        w.u32(sum);
        w.u32(offset);
        w.u32(quint32(table.data.size()));
        data += padded;
        offset += quint32(padded.size());
    }
    return w.bytes + data;
}

} // namespace

QString markFamily()
{
    // Registered once, when first asked for with a toolkit to hold it.
    static const QString family = [] {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return QString();
        const QString name = QStringLiteral("Corvalen Control Marks");
        const int id = QFontDatabase::addApplicationFontFromData(fontFile(name));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

QFont markedFont(const QFont &font)
{
    const QString family = markFamily();
    if (family.isEmpty())
        return font;
    // Asked for every layout: the last answer on the toolkit's thread is kept, and never
    // freed, as no font may outlive the toolkit.
    static auto *const last = new std::pair<QFont, QFont>;
    const bool cached = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (cached && last->first == font && !last->second.families().isEmpty())
        return last->second;
    // The family the font resolves to, not a name such as "Sans Serif" that no font has:
    // the first family that exists would be the marks' own, for every character.
    QFont marked = font;
    marked.setFamilies({QFontInfo(font).family(), family});
    if (cached)
        *last = {font, marked};
    return marked;
}

} // namespace corvalen
