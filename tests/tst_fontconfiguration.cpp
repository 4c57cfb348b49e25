// The font configuration the program loads ahead of the toolkit resolves every font as the one
// fontconfig loads itself, without the configuration templates it reads only to describe them.
#include "shell/fontconfiguration.h"

#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <fontconfig/fontconfig.h>

using namespace corvalen;

namespace {

// Patterns are compared as text, which takes in their properties and the order of the values, not
// the identity of two FcPattern objects.
QString unparsed(FcPattern *pattern)
{
    FcChar8 *text = FcNameUnparse(pattern);
    const QString result = QString::fromUtf8(reinterpret_cast<const char *>(text));
    // FcNameUnparse hands over a string from malloc, so it is released with free once QString has
    // its copy.
    std::free(text);
    return result;
}

// What a request for the family in the language becomes, and the fonts it is drawn with in
// their order, as the toolkit asks for them.
QStringList resolved(FcConfig *config, const QByteArray &family, const QByteArray &language)
{
    FcPattern *pattern = FcPatternCreate();
    // An empty argument leaves its property out instead of adding an empty value, so such a
    // request names no family or language at all.
    if (!family.isEmpty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.data()));
    if (!language.isEmpty()) {
        FcLangSet *languages = FcLangSetCreate();
        FcLangSetAdd(languages, reinterpret_cast<const FcChar8 *>(language.data()));
        // The pattern stores a copy of the set, so the set is destroyed here and not with the
        // pattern.
        FcPatternAddLangSet(pattern, FC_LANG, languages);
        FcLangSetDestroy(languages);
    }
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 13);
    // The configuration's rules come first, then the defaults fill what they left open; FcFontSort
    // needs both done. The first list entry is the pattern after these steps, so a difference in
    // the rules shows even where the fonts agree.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    QStringList result{unparsed(pattern)};
    FcResult outcome = FcResultNoMatch;
    // Trimming drops fonts that add no characters to those before them, so the result depends on
    // coverage as well as order. A null set leaves the list with the request alone.
    FcFontSet *fonts = FcFontSort(config, pattern, FcTrue, nullptr, &outcome);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern *font = FcFontRenderPrepare(config, pattern, fonts->fonts[i]);
        result << unparsed(font);
        FcPatternDestroy(font);
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return result;
}

QStringList strings(FcStrList *list)
{
    QStringList result;
    while (FcChar8 *text = FcStrListNext(list))
        result << QString::fromUtf8(reinterpret_cast<const char *>(text));
    // The strings belong to the list, so they are copied before this releases it; a list can be
    // passed in only once.
    FcStrListDone(list);
    return result;
}

int describedFiles(FcConfig *config)
{
    FcConfigFileInfoIter files;
    FcConfigFileInfoIterInit(config, &files);
    int count = 0;
    // The iterator already stands on the first file after its initialisation, so the body runs
    // before the first step forward.
    do {
        FcChar8 *name = nullptr;
        FcChar8 *description = nullptr;
        FcBool enabled = FcFalse;
        if (FcConfigFileInfoIterGet(config, &files, &name, &description, &enabled))
            ++count;
        FcStrFree(name);
        FcStrFree(description);
    } while (FcConfigFileInfoIterNext(config, &files));
    return count;
}

} // namespace

class TestFontConfiguration : public QObject {
    Q_OBJECT
private slots:
    // The toolkit is up but has used no font yet, as in the program.
    void initTestCase()
    {
        loadFontConfiguration();
        // This builds a second configuration without making it the current one, so the two can be
        // compared side by side.
        own = FcInitLoadConfigAndFonts();
        QVERIFY(own);
    }
    void cleanupTestCase() { FcConfigDestroy(own); }

    void sameFilesFoldersAndFonts()
    {
        FcConfig *loaded = FcConfigGetCurrent();
        // FcConfigGetCurrent would load a default configuration if none were set, and the lists
        // below would then agree anyway; only the count of described files would tell the two
        // apart.
        QVERIFY(loaded != own);
        QCOMPARE(strings(FcConfigGetConfigFiles(loaded)), strings(FcConfigGetConfigFiles(own)));
        QCOMPARE(strings(FcConfigGetFontDirs(loaded)), strings(FcConfigGetFontDirs(own)));
        QCOMPARE(strings(FcConfigGetCacheDirs(loaded)), strings(FcConfigGetCacheDirs(own)));
        // Two empty font sets would pass the comparison of counts.
        QVERIFY(FcConfigGetFonts(own, FcSetSystem)->nfont > 0);
        QCOMPARE(FcConfigGetFonts(loaded, FcSetSystem)->nfont,
                 FcConfigGetFonts(own, FcSetSystem)->nfont);
        QCOMPARE(FcConfigGetRescanInterval(loaded), FcConfigGetRescanInterval(own));
        // The templates fontconfig reads only for their descriptions are left unread.
        QVERIFY2(describedFiles(loaded) < describedFiles(own),
                 qPrintable(QStringLiteral("%1 files described, fontconfig's own %2")
                                .arg(describedFiles(loaded))
                                .arg(describedFiles(own))));
    }

    void sameFontsResolved_data()
    {
        QTest::addColumn<QByteArray>("family");
        QTest::addColumn<QByteArray>("language");
        const QByteArray families[] = {"",          "Sans Serif",  "serif",
                                       "monospace", "Courier New", "Microsoft Sans Serif",
                                       "Arial",     "Unifont",     "no such family"};
        // Nine families times six languages give 54 rows.
        for (const QByteArray &family : families)
            for (const QByteArray language : {"", "en", "ru", "ja", "ar", "he"})
                QTest::addRow("%s, %s", family.isEmpty() ? "no family" : family.constData(),
                              language.isEmpty() ? "no language" : language.constData())
                    << family << language;
    }

    void sameFontsResolved()
    {
        QFETCH(QByteArray, family);
        QFETCH(QByteArray, language);
        const QStringList expected = resolved(own, family, language);
        // The first entry is the request itself, so more than one means that at least one font was
        // found.
        QVERIFY(expected.size() > 1);
        QCOMPARE(resolved(FcConfigGetCurrent(), family, language), expected);
    }

private:
    FcConfig *own = nullptr;
};

QTEST_MAIN(TestFontConfiguration)
#include "tst_fontconfiguration.moc"
