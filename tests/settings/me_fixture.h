/*
 * Answers the directory's questions from maps keyed by the request's "dir", logs each request, and
 * opens panes in a window where rows and sheets can be found by their words and tapped. A test
 * fills `answers` and `failures` first, then calls `follow` or `keep`, or opens a pane, and
 * finally reads rows, sheets and the log. An open pane is described again on each change of `me`,
 * so rows are best looked up anew after a change.
 */
#pragma once
// A `Me` of the test's own, following a phone that the test scripts (or, for the
// phone build, kept in a store of the test's own), and helpers that read a
// settings pane the way a person sees it.

#include "components/pill_progress.h"
#include "components/switch.h"
#include "core/app_state.h"
#include "core/me/me.h"
#include "core/phone_errors.h"
#include "settings/account_page.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "tokens/view/exact_lines.h"

#include "people_fixture.h"
#include "test_names.h"

#include <QClipboard>
#include <algorithm>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

namespace velan::test {

class MeMemoryStore : public MeStore {
public:
    // The fallback serves only for an absent key; a stored empty text is returned as it is.
    QString choice(const QString& key, const QString& fallback) const override { return values.value(key, fallback); }
    void set(const QString& key, const QString& text) override { values.insert(key, text); }
    // Flags share the map with texts, so choice() reads a set flag back as "on" or "off".
    void setFlag(const QString& key, bool on) override { values.insert(key, on ? "on" : "off"); }
    QMap<QString, QString> values;
};

class MeFixture : public PeopleFixture {
protected:
    MeFixture()
    {
        // The maps are read when the call comes in, so a test can change an answer between two
        // calls. A "dir" without an entry gets an empty map.
        calls->on("me").answerWith([this](const FakeCalls::Call& call) -> QVariant {
            const QVariantMap what = call.arg("what").toMap();
            // Logged before a failure is thrown, so failed requests appear in `asked` too. A
            // failure also wins over an answer for the same "dir".
            asked << what;
            const QString dir = what.value("dir").toString();
            if (const auto it = failures.find(dir); it != failures.end()) throw it->second;
            return answers.value(dir);
        });
    }

    // The computer's `Me`, having asked the phone for the directory's state.
    void follow()
    {
        // May be called again after changing `answers`: the phone is asked once more and the same
        // `me` takes on the new state.
        runTask(me.followPhone([](QVariantMap what) { return Sms::instance().me(std::move(what)); }));
        drainEvents();
    }

    // The phone build's `Me`, reading the kept identity: links, watch list ("p:handle") and joined.
    void keep(QVariantMap links, QStringList watch = {}, QList<QVariantMap> joined = {})
    {
        // Made an object explicitly because a default ordered_json dumps as null; with no links
        // the store gets "{}". The arrays below give "[]" for the same reason.
        nlohmann::ordered_json l = nlohmann::ordered_json::object();
        for (auto it = links.begin(); it != links.end(); ++it) l[it.key().toStdString()] = it.value().toString().toStdString();
        nlohmann::ordered_json w = nlohmann::ordered_json::array();
        for (const QString& item : watch) w.push_back(item.toStdString());
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        // "at" and "seen" may be left out: {p: x, h: ann} is stored with at 1700000000000 and seen
        // false.
        for (const QVariantMap& item : joined)
            j.push_back({{"p", item.value("p").toString().toStdString()},
                         {"h", item.value("h").toString().toStdString()},
                         {"at", item.value("at", 1'700'000'000'000LL).toLongLong()},
                         {"seen", item.value("seen", false).toBool()}});
        store.values["me_links"] = QString::fromStdString(l.dump());
        store.values["me_watch"] = QString::fromStdString(w.dump());
        store.values["me_joined"] = QString::fromStdString(j.dump());
        me.attachStore(&store);
    }

    // Carries the address of `me`, not a copy of its state. The flag alone decides which build is
    // described, whatever `me` is attached to.
    MeFacts facts(bool phone = false) { return {&me, phone}; }

    // Opens a page holding the pane `describe` gives, described anew whenever `me` changes.
    SettingsPaneView* openPane(std::function<SettingsPane(QWidget*)> describe)
    {
        // The second builder writes to this local through a reference, so it has to run before the
        // function returns; show and settle come before that.
        SettingsPaneView* view = nullptr;
        root->push(new Route([](QWidget* host) { return new QWidget(host); }));
        root->push(new Route([this, describe, &view](QWidget* host) {
            auto* page = new QWidget(host);
            auto* column = new QVBoxLayout(page);
            view = new SettingsPaneView(describe(page), page, page);
            column->addWidget(view);
            column->addStretch(1);
            QPointer<SettingsPaneView> held(view);
            // With the page as context the connection ends when the page is deleted, so describe
            // isn't handed a dead page. `held` covers the view being deleted first.
            QObject::connect(&me, &Me::changed, page, [held, describe, page]() {
                if (held) held->setPane(describe(page));
            });
            return page;
        }));
        show();
        settle(400);
        return view;
    }

    // Hidden rows are passed over, so a row with the same title on a covered page isn't returned.
    // Null when none matches.
    SettingRow* row(const QString& title) const
    {
        for (auto* row : window->findChildren<SettingRow*>()) {
            if (row->options().title == title && row->isVisible()) return row;
        }
        return nullptr;
    }

    // Empty for a null row, a row without a subtitle and a hidden subtitle alike; value() below
    // doesn't look at visibility.
    static QString subtitle(const SettingRow* row)
    {
        auto* view = row ? qobject_cast<verrin::TextView*>(row->options().subtitle) : nullptr;
        return view && view->isVisible() ? view->text() : QString();
    }

    static QString value(const SettingRow* row)
    {
        auto* view = row ? qobject_cast<verrin::TextView*>(row->valueView()) : nullptr;
        return view ? view->text() : QString();
    }

    QStringList sectionTitles() const
    {
        QList<PaneSection*> shown;
        for (auto* section : window->findChildren<PaneSection*>()) {
            if (section->isVisible()) shown << section;
        }
        // findChildren follows the object tree, not the screen, so sections are sorted by their
        // top edge in the window.
        const auto top = [this](const QWidget* w) { return w->mapTo(window.get(), QPoint()).y(); };
        std::sort(shown.begin(), shown.end(), [&top](auto* a, auto* b) { return top(a) < top(b); });
        QStringList out;
        for (auto* section : shown) out << section->title().value_or("(none)");
        return out;
    }

    // Empty when the window holds no callout, which is how a test checks for its absence.
    QString callout() const
    {
        auto* box = window->findChild<SettingsCallout*>();
        auto* text = box ? box->findChild<verrin::TextView*>() : nullptr;
        return text ? text->text() : QString();
    }

    // Null unless the topmost route is a choice sheet, so it also tells whether a sheet is open.
    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    // Adds an entry even for a row without text, keeping positions equal to those in rows();
    // choose() relies on that to turn a label into a row.
    QStringList sheetLabels() const
    {
        QStringList out;
        if (!sheet()) return out;
        for (auto* row : sheet()->rows()) {
            auto* text = row->findChild<verrin::TextView*>();
            out << (text ? text->text() : QString());
        }
        return out;
    }

    // Taps the sheet's row whose label is `label`.
    void choose(const QString& label)
    {
        ASSERT_TRUE(sheet());
        const QStringList labels = sheetLabels();
        const qsizetype at = labels.indexOf(label);
        // An ASSERT here leaves only this function: the calling test is marked failed but carries
        // on.
        ASSERT_GE(at, 0) << label.toStdString() << " among " << labels.join(", ").toStdString();
        QTest::mouseClick(sheet()->rows()[at], Qt::LeftButton);
        settle(400);
    }

    void tap(SettingRow* row)
    {
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->pressable());
        row->pressable()->activate();
        settle(400);
    }

    // The directory's answers by "dir", and failures by "dir".
    QMap<QString, QVariantMap> answers{{"state", {{"ready", true}, {"ways", QVariantMap{{"phone", "text"}}}}}};
    // An entry stays until it is erased, so later requests with that "dir" fail as well.
    std::map<QString, PhoneError> failures;
    QList<QVariantMap> asked;
    AppState appState;
    // Built from appState, which must therefore be declared before it.
    SettingsModel model{appState};
    MeMemoryStore store;
    // Declared after the store, so it is destroyed first and the store it was attached to is still
    // there.
    Me me;
};

}  // namespace velan::test
