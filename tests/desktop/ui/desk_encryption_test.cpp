// The computer's "Encryption" section: found by the words of its cards and rows,
// and its sheets safe to answer after every settings page gave the model back.

#include "components/toast.h"
#include "core/app_state.h"
#include "desktop/ui/desk_settings_parts.h"
#include "fake_calls.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_panes.h"
#include "settings/kit/settings_rows.h"
#include "settings/settings_screen.h"
#include "settings/settings_search.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/navigator.h"
#include "test_names.h"

#include "../../shell/ui/shell_fixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

class DeskEncryptionTest : public ShellFixture {
protected:
    DeskEncryptionTest()
    {
        calls->on("e2eList").answer(
            QVariantList{QVariantMap{{"address", "+15551230001"}, {"state", "offered"}},
                         QVariantMap{{"address", "+15551230002"}, {"state", "on"}, {"verified", true}}});
        startDeskSettingsParts();
        window->resize(520, 760);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
    }

    ~DeskEncryptionTest() override
    {
        window.reset();
        drainEvents();
    }

    // A model as a settings page takes it, once its first refresh has ended.
    SettingsModel* take()
    {
        SettingsModel* model = SettingsModel::take(prefs);
        waitUntil([&] { return !model->refreshing(); });
        drainEvents();
        return model;
    }

    // The section's page as the settings render it, over the root.
    void openPane(SettingsModel& model)
    {
        root->push(new Route([&model](QWidget* host) {
            auto* page = new QWidget(host);
            auto* column = new QVBoxLayout(page);
            column->addWidget(
                new SettingsPaneView(SettingsPanes::pane(QStringLiteral("encryption"))(page, model), page));
            column->addStretch(1);
            return page;
        }));
        show();
        settle(800);
    }

    SettingRow* row(const QString& title) const
    {
        for (auto* found : window->findChildren<SettingRow*>())
            if (found->options().title == title) return found;
        return nullptr;
    }

    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    void choose(const QString& text)
    {
        settle(400);
        ChoiceSheet* s = sheet();
        ASSERT_TRUE(s) << "no sheet for " << text.toStdString();
        for (auto* choice : s->rows())
            if (choice->label() == text) {
                choice->activate();
                settle(400);
                return;
            }
        FAIL() << "no choice " << text.toStdString();
    }

    UsingFakeCalls calls;
    AppState prefs;
    verrin::VerrinToastProvider* provider = nullptr;
    Navigator* root = nullptr;
};

struct DeskEncryptionFindCase {
    const char* name;
    const char* query;
    const char* label;
};

class DeskEncryptionFindTest : public DeskEncryptionTest,
                               public ::testing::WithParamInterface<DeskEncryptionFindCase> {};

TEST_P(DeskEncryptionFindTest, TheSearchFindsTheRowsOfItsCards)
{
    const DeskEncryptionFindCase& c = GetParam();
    SettingsModel* model = take();
    QList<SettingsSection> encryption;
    for (const SettingsSection& section : ownSettingsSections())
        if (section.key == QStringLiteral("encryption")) encryption << section;
    ASSERT_EQ(encryption.size(), 1);
    QStringList labels;
    for (const SettingsHit& hit : searchSettings(nullptr, *model, encryption, QString::fromUtf8(c.query)))
        labels << hit.label.value_or(QStringLiteral("(section)"));
    EXPECT_TRUE(labels.contains(QString::fromUtf8(c.label))) << labels.join(" / ").toStdString();
    model->give();
}

INSTANTIATE_TEST_SUITE_P(Words, DeskEncryptionFindTest,
                         ::testing::Values(DeskEncryptionFindCase{"encrypted", "encrypted", "Encrypted texts"},
                                           DeskEncryptionFindCase{"safety", "safety", "What it doesn't cover"},
                                           DeskEncryptionFindCase{"holdsTheKey", "holds the key",
                                                                  "Your phone holds the key"},
                                           DeskEncryptionFindCase{"aPersonByState", "waiting", "+15551230001"},
                                           DeskEncryptionFindCase{"aCard", "people", "People"}),
                         NamedBy<&DeskEncryptionFindCase::name>());

TEST_F(DeskEncryptionTest, ASoughtRowIsOneThePageShows)
{
    // Short enough that the last person's row starts out of view.
    window->resize(520, 300);
    SettingsModel* model = take();
    std::optional<SettingsSection> encryption;
    for (const SettingsSection& section : ownSettingsSections())
        if (section.key == QStringLiteral("encryption")) encryption = section;
    ASSERT_TRUE(encryption);
    const QString sought = QStringLiteral("+15551230002");
    root->push(new Route([&](QWidget* host) { return new SectionPage(*encryption, model, sought, host); }));
    show();
    frames(2);

    SettingRow* found = row(sought);
    ASSERT_TRUE(found) << "the sought row is built";
    QScrollArea* scroll = nullptr;
    for (QWidget* up = found->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_TRUE(scroll);
    const auto inView = [&] {
        const int top = found->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        return top >= 0 && top + found->height() <= scroll->viewport()->height();
    };
    EXPECT_GT(found->mapTo(scroll->viewport(), QPoint(0, 0)).y() + found->height(), scroll->viewport()->height())
        << "the window is short enough for the row to start out of view";

    // Found two frames after the page opens, it is lit and scrolled to.
    for (int frame = 0; frame < 4 && !found->mark()->isLit(); ++frame) frames(1);
    EXPECT_TRUE(found->mark()->isLit());
    settle(400);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(inView()) << "row at " << found->mapTo(scroll->viewport(), QPoint(0, 0)).y() << " of "
                          << scroll->viewport()->height();
    root->pop();
    settle(400);
    model->give();
}

TEST_F(DeskEncryptionTest, AnAnswerAfterTheModelWasGivenBackRefreshesNothing)
{
    SettingsModel* model = take();
    openPane(*model);
    SettingRow* person = row(QStringLiteral("+15551230001"));
    ASSERT_TRUE(person);
    calls->next("e2eOff").hold();
    person->pressable()->activate();
    choose(QStringLiteral("Cancel"));
    ASSERT_EQ(calls->waiting().size(), 1) << "the phone has not answered yet";

    // Settings is left while the phone thinks: the last holder gives the model back and it goes.
    const QPointer<SettingsModel> gone(model);
    root->pop();
    settle(400);
    model->give();
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(gone) << "no page holds it any more";

    // Settings opens again at once, with a new model wherever the allocator puts it (perhaps where the
    // old one stood): a sheet that kept the old model by its address would refresh freed memory or the
    // new model, and under AddressSanitizer any touch of the old one is a report of its own.
    SettingsModel* again = SettingsModel::take(prefs);
    ASSERT_NE(again, nullptr);
    waitUntil([&] { return !again->refreshing(); });
    drainEvents();
    int refreshed = 0;
    QObject::connect(again, &SettingsModel::changed, again, [&refreshed] { ++refreshed; });
    const int lists = calls->count("e2eList");

    // The clock stands still: a refresh the new model gathers on its own waits for it, and what the
    // sheet asks on the answer is asked at once.
    calls->last("e2eOff")->answer();
    drainEvents();
    EXPECT_EQ(calls->count("e2eList"), lists) << "nothing is asked for a model that is gone";
    EXPECT_EQ(refreshed, 0) << "the new model is not refreshed for the old one's sheet";
    EXPECT_FALSE(again->refreshing());
    again->give();
}

}  // namespace
