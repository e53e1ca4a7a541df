#pragma once
// The phone build for the phone's own settings screens: the phone's own channel
// installed (so they are offered), a themed window with a toast provider around
// a navigator, and a pane rendered on a page of it.

#include "components/toast.h"
#include "core/app_state.h"
#include "phone_build.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_rows.h"
#include "shell/art/app_icon.h"
#include "shell/ui/navigator.h"
#include "tokens/view/exact_lines.h"

#include "../shell/ui/shell_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velan::test {

class PhoneScreensFixture : public ShellFixture {
protected:
    PhoneScreensFixture()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
    }

    // Shows the pane `build` gives for the page it is shown on; the view follows `rebuild()`.
    SettingsPaneView* render(std::function<SettingsPane(QWidget* context)> build)
    {
        m_build = std::move(build);
        root->push(new Route([this](QWidget* host) {
            page = new QWidget(host);
            auto* column = new QVBoxLayout(page);
            view = new SettingsPaneView(m_build(page), page);
            column->addWidget(view);
            column->addStretch(1);
            return page;
        }));
        show();
        settle(400);
        return view;
    }

    // Asks the pane again, as the section page does when the model changes.
    void rebuild()
    {
        view->setPane(m_build(page));
        drainEvents();
    }

    QString toastText() const
    {
        auto* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? label->text() : QString();
    }

    // The rendered rows with a title, by title.
    SettingRow* row(const QString& title) const
    {
        for (SettingRow* found : window->findChildren<SettingRow*>()) {
            if (found->options().title == title && found->isVisible()) return found;
        }
        return nullptr;
    }

    static QString subtitleOf(const SettingRow* row)
    {
        auto* text = row ? qobject_cast<verrin::TextView*>(row->options().subtitle) : nullptr;
        return text ? text->text() : QString();
    }

    void tap(SettingRow* row)
    {
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->options().onTap) << row->options().title.toStdString() << " has no tap";
        row->options().onTap();
        drainEvents();
    }

    PhoneBuild phone;
    AppState prefs;
    SettingsModel model{prefs};
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    QWidget* page = nullptr;
    SettingsPaneView* view = nullptr;

private:
    std::function<SettingsPane(QWidget*)> m_build;
};

// A pane's cards and rows as texts: "card title" then "  row title | subtitle | value".
inline QStringList paneLines(const SettingsPane& pane)
{
    QStringList out;
    const auto rowLine = [](const PaneItem& row) {
        QString line = QStringLiteral("  ") + row.title;
        if (!row.text.isEmpty()) line += QStringLiteral(" | ") + row.text;
        if (!row.value.isEmpty()) line += QStringLiteral(" = ") + row.value;
        return line;
    };
    for (const PaneItem& item : pane) {
        if (item.kind != PaneItem::Kind::card) {
            out << rowLine(item);
            continue;
        }
        out << item.title;
        for (const PaneItem& row : item.rows) out << rowLine(row);
    }
    return out;
}

// The card of a pane with that title, or null.
inline const PaneItem* paneCard(const SettingsPane& pane, const QString& title)
{
    for (const PaneItem& item : pane) {
        if (item.kind == PaneItem::Kind::card && item.title == title) return &item;
    }
    return nullptr;
}

// The row of a pane with that title, in any card, or null.
inline const PaneItem* paneRow(const SettingsPane& pane, const QString& title)
{
    for (const PaneItem& item : pane) {
        if (item.kind == PaneItem::Kind::row && item.title == title) return &item;
        for (const PaneItem& row : item.rows) {
            if (row.title == title) return &row;
        }
    }
    return nullptr;
}

}  // namespace velan::test
