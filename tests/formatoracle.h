#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
