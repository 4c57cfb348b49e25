#pragma once

#include "commands/command.h"
#include "scaling.h"
#include "toolbarlayout.h"

#include <QToolButton>
#include <QWidget>
#include <vector>

namespace corvalen {

class ImageList;

// A toolbar button linked to a command or running its own handler; a separator is an empty
// gap. Its caption is kept but never drawn.
class ToolButton : public QToolButton, public LinkedControl {
    Q_OBJECT
public:
    enum class Style { Button, Separator };
    ToolButton(const QString &name, const DeclaredValues &declared, Style style = Style::Button);

    Style style() const { return style_; }
    void setAction(Command *command);
    Command *action() const { return link_.command(); }
    void setOnClick(Handler handler) { link_.onClick = std::move(handler); }
    const CommandLink &link() const { return link_; }
    QString caption() const { return link_.caption(); }
    QString tooltip() const;
    void setImages(ImageList *images);
    // Width a separator keeps; buttons take the toolbar's button width.
    int declaredWidth = 23;

    void refresh();
    void updateAction() override
    {
        if (action())
            action()->update();
    }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Style style_;
    CommandLink link_;
    ImageList *images_ = nullptr;
};

// Places its items in rows by their order; only the first row is inside its fixed height.
class ToolBar : public QWidget {
    Q_OBJECT
public:
    explicit ToolBar(const QString &name, QWidget *parent = nullptr);
    int buttonWidth = 23;
    int buttonHeight = 23;
    int indent = 4;
    ImageList *images = nullptr;

    // Adds an item; `width` is what a non-button keeps.
    void addItem(QWidget *item, int width = 0);
    const std::vector<QWidget *> &items() const { return items_; }
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *row_; // clips the items to the first row
    std::vector<QWidget *> items_;
    std::vector<int> widths_;
};

} // namespace corvalen
