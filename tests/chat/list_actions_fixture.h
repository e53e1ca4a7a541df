/*
 * Runs the list page against a list of conversation maps kept by the test, so that what the page
 * shows can be compared with what the phone holds. hold() fills that list, open() builds the page
 * and waits for its first load, and the test then acts through the menu helpers or the page's
 * actions. After phoneApplies() an answered call edits the list and the next conversationsPage
 * call serves the result; without it, a change made in the page alone is gone after the next read.
 * Toasts are seen in two ways: the signals recorded since open(), and the card on show.
 */
#pragma once
// The conversation list page on a root navigator inside a toast provider and an
// app scope, against a scripted phone that answers the whole list in one page.
// The test keeps the phone's list; the page's actions change it through the
// calls the test lets succeed.

#include "chat/list/conversations_screen.h"
#include "chat/list/list_actions.h"
#include "chat/list/list_view.h"
#include "components/input.h"
#include "components/toast.h"
#include "core/app_state.h"
#include "core/phone_errors.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"

#include "../plugins/plugin_fixture.h"
#include "../shell/ui/shell_fixture.h"
#include "list_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velan::test {

// The text the scripted link failures carry. A failure toast is its own prefix plus this, as in
// "Couldn't pin: The phone is away."
inline const QString kListAway = QStringLiteral("The phone is away.");

class ListActionsFixture : public ShellFixture {
protected:
    ListActionsFixture()
    {
        // The answers must be in place before open(), since the page reads the list as it loads. A
        // test that needs fewer capabilities narrows them afterwards.
        calls->advertiseAll();
        calls->on("archivedCount").answer(qint64(0));
        calls->on("conversationsPage").answerWith([this](const FakeCalls::Call& call) {
            const bool archived = call.arg("archived").toBool();
            QVariantList items;
            // A request for the archive gets the archived rows alone, but a request for the main
            // list gets every row. With 5 archived and 6 not, the main request returns both and
            // the archive request returns 5. Leaving archived rows out of the main view is
            // therefore the page's work, and the tests check it.
            for (const QVariantMap& c : std::as_const(phone))
                if (c.value("archived").toBool() == archived || !archived) items.append(c);
            return QVariant(QVariantMap{{"items", items}});
        });
        window->resize(520, 720);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
    }

    ~ListActionsFixture() override
    {
        // The window must go here, not in the base class: prefs and noPlugins, whose addresses the
        // scope and the page were given, are destroyed before the base destructor runs.
        window.reset();
        drainEvents();
    }

    // Opens the page on the phone's list, with no plugins unless given some.
    ConversationsScreen* open(ListOpening opening = {}, PluginRegistry* registry = nullptr)
    {
        if (!registry) registry = &noPlugins;
        root->push(new Route([this, opening, registry](QWidget* host) {
            auto* scope = new AppScope(&prefs, nullptr, host);
            screen = new ConversationsScreen(opening, scope, registry);
            scope->layout()->addWidget(screen);
            return scope;
        }));
        show();
        // The route's builder sets `screen`, and this wait dereferences it, so it has to follow
        // the push and show().
        waitUntil([&] { return screen->state()->conversations() && !screen->state()->loading(); });
        // Recording begins after the first load; a toast raised while loading is not in `toasts`.
        QObject::connect(screen->actions(), &ListActions::toasted, screen, [this](const QString& text, bool danger) {
            toasts.append({text, danger});
        });
        return screen;
    }

    // A conversation the phone holds.
    void hold(qint64 id, QVariantMap extra = {}) { phone.append(ListPhone::conversation(id, extra)); }
    Conversation record(qint64 id) const
    {
        // Gives the conversation as the phone has it now, with earlier edits included. An id that
        // was never held, or was deleted, gets the plain default record.
        for (const QVariantMap& c : phone)
            if (c.value("id").toLongLong() == id) return Conversation::from(c);
        return ListPhone::record(id);
    }
    // Waits until the page has read the list again and nothing is pending.
    void idle()
    {
        // Queued events run first, so that a reload still waiting in the queue can start before
        // loading() is read.
        drainEvents();
        waitUntil([&] { return !screen->state()->loading(); });
        drainEvents();
    }

    QList<qint64> shownIds() const
    {
        QList<qint64> out;
        for (const Conversation& c : screen->shownRows()) out.append(c.id());
        return out;
    }

    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }
    QStringList choiceTexts() const
    {
        QStringList out;
        if (ChoiceSheet* s = sheet())
            for (auto* row : s->rows()) out << row->label();
        return out;
    }
    QString sheetTitle() const;
    void choose(const QString& text)
    {
        // Gives a sheet that was just asked for time to open, as when a confirmation follows the
        // menu.
        settle(400);
        ChoiceSheet* s = sheet();
        ASSERT_TRUE(s) << "no sheet for " << text.toStdString();
        for (auto* row : s->rows())
            if (row->label() == text) {
                row->activate();
                settle(400);
                idle();
                // Leaves the loop at once, because the activated choice may have closed the sheet
                // that owns these rows.
                return;
            }
        FAIL() << "no choice " << text.toStdString();
    }

    // The toast on show: its text, or "(none)".
    QString toastText() const
    {
        drainEvents();
        auto* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? label->text() : QStringLiteral("(none)");
    }
    // Reads the recorded signals, so it still has the text when no card is on show; toastText()
    // reads the card itself.
    QString lastToast() const { return toasts.isEmpty() ? QStringLiteral("(none)") : toasts.last().first; }
    bool lastDanger() const { return !toasts.isEmpty() && toasts.last().second; }
    // Presses the action of the toast on show.
    void pressToastAction()
    {
        auto* card = provider->currentCard();
        ASSERT_TRUE(card && card->actionButton());
        card->actionButton()->activate();
        drainEvents();
        idle();
    }

    // The phone changes with the calls it answers.
    void phoneApplies()
    {
        // A handler edits `phone` before it returns, so a reload that follows the answer sees the
        // change. There is none for setBlocked: a block leaves the held conversation as it was.
        calls->on("archive").answerWith([this](const FakeCalls::Call& call) {
            set(call.arg("thread").toLongLong(), "archived", call.arg("archived"));
            return QVariant();
        });
        // The flag's name is used as the key in the conversation map: name "pinned" with on true
        // sets "pinned" to true.
        calls->on("threadFlag").answerWith([this](const FakeCalls::Call& call) {
            set(call.arg("thread").toLongLong(), call.arg("name").toString(), call.arg("on"));
            return QVariant();
        });
        calls->on("markRead").answerWith([this](const FakeCalls::Call& call) {
            set(call.arg("thread").toLongLong(), "unread", false);
            return QVariant();
        });
        calls->on("deleteThreads").answerWith([this](const FakeCalls::Call& call) {
            for (const QVariant& id : call.arg("threads").toList())
                phone.removeIf([&](const QVariantMap& c) { return c.value("id") == id; });
            return QVariant();
        });
        calls->on("deleteThread").answerWith([this](const FakeCalls::Call& call) {
            phone.removeIf([&](const QVariantMap& c) { return c.value("id") == call.arg("thread"); });
            return QVariant();
        });
    }
    void set(qint64 id, const QString& key, const QVariant& value)
    {
        // Edits the held map in place and does not tell the page, which sees the change at its
        // next read. An unknown id changes nothing.
        for (QVariantMap& c : phone)
            if (c.value("id").toLongLong() == id) c.insert(key, value);
    }

    UsingFakeCalls calls;
    PluginRegistry noPlugins{PluginRegistry::Plugins{}};
    AppState prefs{std::make_shared<MemoryPrefs>()};
    // The handlers read this list when they are called, so edits made after open() count too. Its
    // order is not the order shown: 5 held before 6 is shown after it.
    QList<QVariantMap> phone;
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    // Null until open() has built the route.
    ConversationsScreen* screen = nullptr;
    QList<QPair<QString, bool>> toasts;
};

inline QString ListActionsFixture::sheetTitle() const
{
    ChoiceSheet* s = sheet();
    return s && s->title() ? s->title()->text() : QString();
}

}  // namespace velan::test
