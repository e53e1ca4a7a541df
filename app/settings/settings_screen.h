#pragma once
// The settings list with its search, and the page of one section. Both take
// the shared settings model while they stand and give it back when they go.
// They are built once: a model change updates summaries, rows and switches in
// place, and only a part whose structure changed (the sections listed, a card
// that gained a row) is built again.

#include "settings/kit/settings_sections.h"
#include "settings/settings_search.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace verrin {
class VerrinSearchField;
class TextView;
}  // namespace verrin

namespace velan {

class AppShellState;
class ClampedText;
class SettingsFinder;
class SettingsPaneScope;
class SettingsPaneView;
class VelanPage;

// The 20 screen effects' labels, in their order.
QString settingsEffectLabel(int effect);

// What a section page gives its pane to play a screen effect over the page.
class EffectsHost : public QObject {
    Q_OBJECT
public:
    // The area that draws effects lays a layer over `page` and plays on it.
    struct Layer {
        std::function<QWidget*(QWidget* page)> make;
        std::function<void(QWidget* layer, int effect, const QString& text)> play;
    };
    static void setLayer(Layer layer);

    explicit EffectsHost(QWidget* page);
    // The nearest host above `widget`, or null.
    static EffectsHost* maybeOf(const QWidget* widget);
    // Plays the effect (its index in the effects' order) with its label; nothing without a layer.
    void play(int effect);
    QWidget* layer() const { return m_layer; }

private:
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_layer;
};

// One row of the settings list: the section's tile, title and summary.
class SettingsSectionRow : public QWidget {
    Q_OBJECT
public:
    SettingsSectionRow(const SettingsSection& section, QString title, QString summary, int index,
                       std::function<void()> onTap, QWidget* parent = nullptr);

    void setSummary(const QString& summary);
    void setSelected(bool selected);
    void setChevron(bool chevron);
    const QString& key() const { return m_key; }
    QString title() const;
    QString summary() const;
    bool isSelected() const { return m_selected; }
    bool hasChevron() const;
    int index() const { return m_index; }
    // What a tap, Enter or Space does.
    void press();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_key;
    int m_index;
    std::function<void()> m_onTap;
    verrin::TextView* m_title;
    verrin::TextView* m_summary;
    QWidget* m_chevron;
    bool m_selected = false;
    bool m_pressed = false;
    bool m_keyFocus = false;  // reached from the keyboard: the focus ring shows
    QColor m_fill;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsModel* model() const { return m_model; }
    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    // The rows shown now: the grouped list's, or the hits' while searching.
    QList<SettingsSectionRow*> rows() const;
    // The line shown when a search finds nothing, or null.
    ClampedText* nothing() const { return m_nothing; }
    bool wide() const;
    QScrollArea* scroll() const { return m_scroll; }
    // Opens a section: in the shell's pane, or pushed outside a shell.
    void open(const SettingsSection& section, const std::optional<QString>& seek = std::nullopt);

protected:
    bool event(QEvent* event) override;

private:
    void modelChanged();
    void buildList();
    void showHits();
    void markSelected();
    QString listShape() const;
    // Hears the shell's width through its scope; a change of layout is followed after the frame.
    void followWidth();
    void widthChanged();
    // A wide window always shows a section: the first, when none is shown.
    void showFirstWhenWide();

    QPointer<SettingsModel> m_model;
    QPointer<AppShellState> m_shell;
    VelanPage* m_page = nullptr;
    bool m_wide = false;
    bool m_widthAsked = false;
    bool m_firstAsked = false;
    QString m_query;
    verrin::VerrinSearchField* m_field = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_hits = nullptr;
    ClampedText* m_nothing = nullptr;
    QList<SettingsSection> m_sections;
    QList<QPointer<SettingsSectionRow>> m_listRows;
    QList<QPointer<SettingsSectionRow>> m_hitRows;
    QString m_shape;
    bool m_asked = false;
};

// The standard page of a section: its pane, findable rows and the effect layer.
class SectionPage : public QWidget {
    Q_OBJECT
public:
    SectionPage(SettingsSection section, SettingsModel* model, std::optional<QString> seek, QWidget* parent = nullptr);
    ~SectionPage() override;

    SettingsPaneView* paneView() const { return m_view; }
    SettingsFinder* finder() const { return m_finder; }
    QScrollArea* scroll() const { return m_scroll; }
    EffectsHost* effects() const { return m_effects; }

private:
    void modelChanged();
    // Whether a text field in the page has the keyboard.
    bool typingInside() const;

    SettingsSection m_section;
    QPointer<SettingsModel> m_model;
    SettingsFinder* m_finder;
    SettingsPaneScope* m_scope = nullptr;
    EffectsHost* m_effects = nullptr;
    QScrollArea* m_scroll = nullptr;
    SettingsPaneView* m_view = nullptr;
    bool m_asked = false;
    // Held while a change that would build a typed-in element again waits for the keyboard to leave.
    QMetaObject::Connection m_waiting;
};

// One section by its key: its own page, or the standard one; when no shown section
// has the key, the settings list outside a shell, or an empty area that closes the pane.
class SettingsSectionScreen : public QWidget {
    Q_OBJECT
public:
    SettingsSectionScreen(QString key, std::optional<QString> seek, QWidget* parent = nullptr);
    ~SettingsSectionScreen() override;

    QWidget* shown() const { return m_shown; }
    SettingsModel* model() const { return m_model; }

private:
    void place();

    QString m_key;
    std::optional<QString> m_seek;
    QPointer<SettingsModel> m_model;
    QPointer<QWidget> m_shown;
    bool m_found = false;
    bool m_ownPage = false;
};

// Makes the own table the settings list's and these screens the shell's settings screens.
void startSettingsScreens();

}  // namespace velan
