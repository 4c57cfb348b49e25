/*
 * Lays out rows of text in aligned columns and turns measured figures into short strings with
 * their units. The table keeps rows as given, and text() measures all cells before it pads the
 * first line.
 */
#include "table.h"

#include <algorithm>

namespace bench {

QString Table::text() const
{
    std::vector<qsizetype> widths(headers_.size(), 0);
    auto measure = [&](const QStringList &cells) {
        // Cells beyond the headers count for no width, and line() leaves them out.
        for (qsizetype i = 0; i < cells.size() && i < headers_.size(); ++i)
            widths[i] = std::max(widths[i], cells[i].size());
    };
    measure(headers_);
    for (const QStringList &row : rows_)
        measure(row);
    auto line = [&](const QStringList &cells) {
        QString out;
        for (qsizetype i = 0; i < headers_.size(); ++i) {
            // value() gives an empty string past the end, so a short row is padded with blanks.
            const QString cell = cells.value(i);
            out += i == 0 ? cell.leftJustified(widths[i]) : cell.rightJustified(widths[i]);
            out += i + 1 < headers_.size() ? QStringLiteral("  ") : QStringLiteral("\n");
        }
        return out;
    };
    QString out = line(headers_);
    QStringList rules;
    for (qsizetype width : widths)
        rules << QString(width, u'-');
    out += line(rules);
    for (const QStringList &row : rows_)
        out += line(row);
    return out;
}

namespace {

// Three significant digits at most, no more than two decimals.
QString number(double value)
{
    // 123.4 gives 123, 12.34 gives 12.3 and 1.234 gives 1.23.
    return QString::number(value, 'f', value >= 100 ? 0 : value >= 10 ? 1 : 2);
}

} // namespace

QString formatMs(double ms)
{
    return ms >= 1000 ? number(ms / 1000) + QStringLiteral(" s")
                      : number(ms) + QStringLiteral(" ms");
}

QString formatSpread(double median, double min, double max, int runs)
{
    if (runs == 0)
        return QStringLiteral("-");
    // The spread in the median's unit.
    const double scale = median >= 1000 ? 1000 : 1;
    // Median 1240, min 950 and max 1300 over 5 runs read "1.24 s (0.95–1.30, n=5)": below a
    // second, the minimum still follows the median into seconds.
    return QStringLiteral("%1 (%2–%3, n=%4)")
        .arg(formatMs(median), number(min / scale), number(max / scale))
        .arg(runs);
}

QString formatRatio(double ratio)
{
    // Two significant digits for a small ratio, so that it never reads as zero.
    const QString digits = ratio >= 10    ? QString::number(ratio, 'f', 1)
                           : ratio >= 0.1 ? QString::number(ratio, 'f', 2)
                                          : QString::number(ratio, 'g', 2);
    // 0.004567 reads 0.0046×; below 0.0001 the 'g' format changes to an exponent.
    return digits + QStringLiteral("×");
}

QString formatMegabytes(double bytes)
{
    // Megabytes are decimal, so 1048576 bytes read 1.0 MB.
    return QString::number(bytes / 1e6, 'f', bytes >= 100e6 ? 0 : 1) + QStringLiteral(" MB");
}

} // namespace bench
