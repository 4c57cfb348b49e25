#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>

// What an unedited open and save makes of a file, worked out on the file's bytes: before each
// LF, a run of k CRs becomes max(k - 1, 1) CRs. So a lone LF becomes CR LF, CR LF stays, and
// CR CR LF becomes CR LF; everything else, a CR not before an LF included, is kept.
inline QByteArray expectedAfterOpenAndSave(QByteArrayView file)
{
    QByteArray out;
    qsizetype crs = 0;
    for (char c : file) {
        if (c == '\r') {
            ++crs;
            continue;
        }
        out.append(c == '\n' ? std::max<qsizetype>(crs - 1, 1) : crs, '\r');
        out.append(c);
        crs = 0;
    }
    out.append(crs, '\r');
    return out;
}

// Every LF not preceded by a CR becomes CR LF; every other byte stays.
inline QByteArray expandedLineBreaks(QByteArrayView bytes)
{
    QByteArray out;
    char previous = 0;
    for (char c : bytes) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

// The text a file holds, byte by byte: a CR right before an LF goes, every byte decodes
// alone through the code page.
template <typename Page> QString expectedText(QByteArrayView file, const Page &page)
{
    QString text;
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
            continue;
        text.append(QChar(page.toUnicode(static_cast<unsigned char>(file[i]))));
    }
    return text;
}
