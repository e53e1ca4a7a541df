#pragma once
// One section's standard page, its pane given by the test, on the root
// navigator of a themed window with toasts, against the fake calls; and ways to
// find what the page shows.

#include "core/app_state.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_rows.h"
#include "settings/settings_screen.h"
#include "shell/ui/common/choice_sheet.h"
#include "tokens/view/exact_lines.h"

#include "people_fixture.h"

namespace velan::test {

class PanePageFixture : public PeopleFixture {
protected:
    ~PanePageFixture() override
    {
        window.reset();
        drainEvents();
    }

    // Opens the standard page of a section whose pane is `pane`.
    SectionPage* open(std::function<SettingsPane(QWidget*, SettingsModel&)> pane)
    {
        SettingsSection section;
        section.key = QStringLiteral("tested");
        section.title = QStringLiteral("Tested");
        section.pane = std::move(pane);
        page = place<SectionPage>([this, section](QWidget* host) { return new SectionPage(section, &model, std::nullopt, host); });
        return page;
    }

    // The cards the page shows, in order.
    QList<PaneSection*> cards() const
    {
        QList<PaneSection*> out;
        for (const QList<QWidget*>& part : page->paneView()->parts())
            for (QWidget* view : part)
                if (auto* card = qobject_cast<PaneSection*>(view)) out << card;
        return out;
    }

    SettingRow* row(const QString& title) const
    {
        for (SettingRow* found : page->findChildren<SettingRow*>())
            if (found->options().title == title) return found;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }

    static QStringList rowTitles(PaneSection* card)
    {
        QStringList out;
        for (QWidget* view : card->rows())
            if (auto* setting = qobject_cast<SettingRow*>(view)) out << setting->options().title;
        return out;
    }

    static QString subtitle(const SettingRow* row)
    {
        auto* view = qobject_cast<verrin::TextView*>(row->options().subtitle);
        return view ? view->text() : QString();
    }

    // The text under a card (or above it, `header`), as shown.
    static QString caption(PaneSection* card, bool header = false)
    {
        QList<verrin::TextView*> texts;
        for (auto* text : card->findChildren<verrin::TextView*>()) {
            if (!card->card()->isAncestorOf(text)) texts << text;
        }
        // The header stands above the card, the caption below it.
        std::sort(texts.begin(), texts.end(), [card](verrin::TextView* a, verrin::TextView* b) {
            return a->mapTo(card, QPoint()).y() < b->mapTo(card, QPoint()).y();
        });
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [card](verrin::TextView* t) { return card->title() && t->text() == *card->title(); }),
                    texts.end());
        if (texts.isEmpty()) return {};
        return header ? texts.first()->text() : texts.last()->text();
    }

    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    AppState prefs;
    SettingsModel model{prefs};
    SectionPage* page = nullptr;
};

}  // namespace velan::test
