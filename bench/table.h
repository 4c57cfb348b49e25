#pragma once

#include <QStringList>
#include <vector>

namespace bench {

// A plain text table: the first column left-aligned, the others right-aligned.
class Table {
public:
    explicit Table(QStringList headers) : headers_(std::move(headers)) {}
    void add(QStringList cells) { rows_.push_back(std::move(cells)); }
    QString text() const;

private:
    QStringList headers_;
    std::vector<QStringList> rows_;
};

// "12.3 ms", "1.24 s".
QString formatMs(double ms);
// "12.3 ms (11.9–13.0, 5 runs)".
QString formatSpread(double median, double min, double max, int runs);
QString formatRatio(double ratio);
QString formatMegabytes(double bytes);

} // namespace bench
