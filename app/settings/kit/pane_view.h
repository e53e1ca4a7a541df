#pragma once
// Renders a pane description as cards and rows, once. Given a new description
// of the same structure it updates the built views in place (subtitles, values,
// notes, switches, what a tap does); an element whose structure changed is
// replaced alone, and views an element made stay as long as its shape does.

#include "settings/kit/settings_sections.h"

#include <QList>
#include <QWidget>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace velan {

// A frameless scroll area over `content` with the kit's thin overlay bar, as settings pages scroll.
QScrollArea* settingsScrollArea(QWidget* content);

class SettingsPaneView : public QWidget {
    Q_OBJECT
public:
    // `context` is what the elements' views are made for.
    SettingsPaneView(SettingsPane pane, QWidget* context, QWidget* parent = nullptr);
    ~SettingsPaneView() override;

    void setPane(SettingsPane pane);
    // Whether `pane` keeps every element now shown, so that setting it builds none of them again.
    bool keepsAll(const SettingsPane& pane) const;
    // The views of each element, in order.
    QList<QList<QWidget*>> parts() const;
    // How many elements were built anew since this view was made (the first build counts).
    int builds() const { return m_builds; }

private:
    struct Part;
    std::unique_ptr<Part> build(const PaneItem& item);

    QWidget* m_context;
    QVBoxLayout* m_column;
    std::vector<std::unique_ptr<Part>> m_parts;
    int m_builds = 0;
};

}  // namespace velan
