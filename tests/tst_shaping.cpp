#include "textview/shaping.h"
#include "textview/textlayout.h"

#include <QGlyphRun>
#include <QTest>

using namespace corvalen;

namespace {

QFont proportional()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    return font;
}

// Every glyph of a laid-out line, with where it is drawn.
struct Glyphs {
    QList<quint32> indexes;
    QList<QPointF> positions;
    bool operator==(const Glyphs &) const = default;
};

Glyphs glyphsOf(QTextLayout &layout)
{
    Glyphs glyphs;
    for (int i = 0; i < layout.lineCount(); ++i) {
        for (const QGlyphRun &run : layout.lineAt(i).glyphRuns()) {
            glyphs.indexes += run.glyphIndexes();
            glyphs.positions += run.positions();
        }
    }
    return glyphs;
}

// The text laid out in one line of the font as it is, shaped throughout, or as the view does.
Glyphs laidOut(const QString &text, const QFont &font, bool asTheView)
{
    QTextLayout layout(text, asTheView ? unshapedFont(font) : font);
    if (asTheView)
        shapeWhereNeeded(layout);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return glyphsOf(layout);
}

} // namespace

class TestShaping : public QObject {
    Q_OBJECT

private slots:
    void whatNeedsShaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("needed");
        QTest::newRow("Latin") << QStringLiteral("Az~ \t\u00e9\u0153\u0192") << false;
        QTest::newRow("Cyrillic, Greek, Armenian")
            << QStringLiteral("\u0416\u044f\u0451\u03b1\u03ac\u0531") << false;
        QTest::newRow("punctuation, currency, marks' stand-ins")
            << QStringLiteral("\u2014\u2026\u201e\u20ac\u2116\u2122\u240d\u2400\u2500") << false;
        QTest::newRow("combining acute") << QStringLiteral("\u0301") << true;
        QTest::newRow("Cyrillic combining titlo") << QStringLiteral("\u0483") << true;
        QTest::newRow("Hebrew point") << QStringLiteral("\u05b8") << true;
        QTest::newRow("Hebrew letter") << QStringLiteral("\u05d0") << true;
        QTest::newRow("Arabic letter") << QStringLiteral("\u0628") << true;
        QTest::newRow("Thai") << QStringLiteral("\u0e01") << true;
        QTest::newRow("Devanagari") << QStringLiteral("\u0915") << true;
        QTest::newRow("zero-width joiner") << QStringLiteral("\u200d") << true;
        QTest::newRow("right-to-left mark") << QStringLiteral("\u200f") << true;
        QTest::newRow("combining mark for symbols") << QStringLiteral("\u20dd") << true;
        QTest::newRow("variation selector") << QStringLiteral("\ufe0f") << true;
        QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << true;
        QTest::newRow("CJK") << QStringLiteral("\u4e2d") << true;
    }
    void whatNeedsShaping()
    {
        QFETCH(QString, text);
        QFETCH(bool, needed);
        for (QChar c : text)
            QCOMPARE(needsShaping(c.unicode()), needed);
    }

    // Text a script needs shaped for is drawn as a shaped layout draws it, where it stands
    // in a line of other text too; text that needs none is drawn without kerning.
    void shapedWhereNeeded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shaped"); // drawn as the shaped layout draws it
        QTest::newRow("Arabic joins")
            << QStringLiteral("\u0628\u064a\u062a \u0643\u0628\u064a\u0631") << true;
        QTest::newRow("Latin with combining marks")
            << QStringLiteral("e\u0301a\u0308o\u0323\u0302") << true;
        QTest::newRow("Hebrew with points")
            << QStringLiteral("\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd") << true;
        QTest::newRow("Latin, then Arabic, then Latin")
            << QStringLiteral("WAVE \u0628\u064a\u062a AWAY") << false;
        QTest::newRow("kerned Latin and Cyrillic")
            << QStringLiteral("AVAT Yo LT\u0413\u0430") << false;
    }
    void shapedWhereNeeded()
    {
        QFETCH(QString, text);
        QFETCH(bool, shaped);
        const QFont font = proportional();
        const Glyphs asTheView = laidOut(text, font, true);
        const Glyphs whole = laidOut(text, font, false);
        QCOMPARE(asTheView.indexes.size(), whole.indexes.size());
        if (shaped) {
            QCOMPARE(asTheView.indexes, whole.indexes);
            QCOMPARE(asTheView.positions, whole.positions);
        } else {
            // The same glyphs; positions differ only where the font kerns.
            QVERIFY(asTheView != whole);
            QCOMPARE(asTheView.indexes.size(),
                     laidOut(text, unshapedFont(font), false).indexes.size());
        }
    }

    // In a line of Latin and Arabic, the Arabic letters take their joined forms.
    void arabicAmongLatinJoins()
    {
        const QFont font = proportional();
        const QString arabic = QStringLiteral("\u0628\u064a\u062a");
        const Glyphs alone = laidOut(arabic, font, false);
        const Glyphs among =
            laidOut(QStringLiteral("abc ") + arabic + QStringLiteral(" def"), font, true);
        for (quint32 glyph : alone.indexes)
            QVERIFY(among.indexes.contains(glyph));
        // Without shaping they would be the isolated forms: not those of the joined word.
        const Glyphs isolated = laidOut(arabic, unshapedFont(font), false);
        QVERIFY(isolated.indexes != alone.indexes);
    }
};

QTEST_MAIN(TestShaping)
#include "tst_shaping.moc"
