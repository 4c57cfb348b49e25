#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace corvalen {

// A bar of text panels along the bottom of a window. The last panel stretches to the right
// edge; every panel is drawn sunken with its text left-aligned and clipped.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(const QString &name, QWidget *parent = nullptr);
    struct PanelItem {
        QString text;
        int width = 50;
    };
    void addPanel(const QString &text, int width = 50);
    int panelCount() const { return static_cast<int>(panels_.size()); }
    QString panelText(int index) const { return panels_.at(static_cast<size_t>(index)).text; }
    void setPanelText(int index, const QString &text);
    QRect panelRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<PanelItem> panels_;
};

} // namespace corvalen
