#pragma once
// A conversation's settings against the fake phone, a friends service whose
// friends the test sets and groups kept by a port the test steers: who is an
// admin, the names the phone knows and whether keeping a change fails.

#include "chat/settings/background_picker.h"
#include "chat/settings/chat_settings_screen.h"
#include "components/input.h"
#include "core/app_state.h"
#include "core/net/net_json.h"
#include "core/phone_errors.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "tokens/view/exact_lines.h"

#include "../settings/people_fixture.h"

#include <QLineEdit>

namespace velan::test {

class SettingsMemoryPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(); }
    void store(const QString&, const QString&) override {}
};

// Groups drafted with "me" (an admin unless the test says) and one member per
// address ("id" + address), kept for thread 7 with the names the test gives.
class SettingsGroupsPort : public PeopleGroupsPort {
public:
    using Json = nlohmann::ordered_json;

    QCoro::Task<Json> draft(QString id, QString name, QStringList addresses) override
    {
        Json members = Json::array();
        members.push_back(Json{{"i", "me"}, {"k", "kme"}, {"a", ""}});
        for (const QString& a : addresses)
            members.push_back(Json{{"i", ("id" + a).toStdString()}, {"k", "k"}, {"a", a.toStdString()}});
        Json admins = Json::array();
        if (meAdmin) admins.push_back("me");
        co_return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"v", 1}, {"members", members},
                       {"admins", admins}};
    }
    QCoro::Task<Json> member(QString address) override
    {
        co_return Json{{"i", ("id" + address).toStdString()}, {"k", "k"}, {"a", address.toStdString()}};
    }
    QCoro::Task<Group> save(Json state) override
    {
        if (!failure.isEmpty()) throw PhoneError(failure);
        QVariantMap map = net::fromJson(state).toMap();
        QVariantList members;
        for (const QVariant& item : map.value("members").toList()) {
            QVariantMap m = item.toMap();
            const QString id = m.value("i").toString();
            if (id == "me") m.insert("me", true);
            if (names.contains(id)) m.insert("name", names.value(id));
            members.append(m);
        }
        map.insert("members", members);
        map.insert("thread", thread);
        co_return Group::from(map);
    }

    bool meAdmin = true;
    qint64 thread = 7;
    QMap<QString, QString> names;  // member id to the name the phone knows
    QString failure;               // not empty: keeping fails with this text
};

class ChatSettingsFixture : public PeopleFixture {
protected:
    ChatSettingsFixture() : netGroupsPort(new SettingsGroupsPort()), netGroups(std::unique_ptr<GroupsPort>(netGroupsPort))
    {
        calls->on("conversation").answer(conversation());
        calls->on("e2e").answer(QVariantMap{{"state", "none"}});
    }
    // The pages go first: leaving, they still ask this fixture's phone and groups.
    ~ChatSettingsFixture() override
    {
        delete provider;
        provider = nullptr;
        root = nullptr;
    }

    static Person ann() { return Person(QStringLiteral("+15550101"), QStringLiteral("Ann Lee")); }
    static Person bob() { return Person(QStringLiteral("+15550102"), QStringLiteral("Bob")); }

    // Thread 7 as the phone answers it.
    static QVariantMap conversation(QVariantMap extra = {})
    {
        QVariantMap map{{"id", 7}, {"date", 1}, {"people", QVariantList{}}};
        map.insert(extra);
        return map;
    }

    ChatSettingsOptions options(QList<Person> people)
    {
        ChatSettingsOptions o;
        o.thread = 7;
        o.people = std::move(people);
        o.groups = &netGroups;
        o.friends = &friends;
        o.prefs = &prefs;
        o.onPhone = [this] { return onPhone; };
        return o;
    }

    ChatSettingsScreen* open(QList<Person> people)
    {
        auto* screen = place<ChatSettingsScreen>(
            [this, people](QWidget* host) { return new ChatSettingsScreen(options(people), host); });
        drainEvents();
        return screen;
    }

    // A friend-network group of thread 7 with the user and these addresses.
    void makeGroup(const QStringList& addresses, const QString& name = {})
    {
        runTask(netGroups.create(name, addresses));
        drainEvents();
    }

    template <typename T>
    T* top() const
    {
        Route* r = root->current();
        return r ? qobject_cast<T*>(r->page()) : nullptr;
    }

    // The labels of the choice sheet on top.
    QStringList choiceTexts() const
    {
        QStringList out;
        if (auto* sheet = top<ChoiceSheet>())
            for (auto* row : sheet->rows()) out << row->label();
        return out;
    }

    void choose(const QString& text)
    {
        auto* sheet = top<ChoiceSheet>();
        ASSERT_TRUE(sheet) << "no choice sheet for " << text.toStdString();
        for (auto* row : sheet->rows()) {
            if (row->label() == text) {
                row->activate();
                settle(600);
                return;
            }
        }
        FAIL() << "no choice " << text.toStdString();
    }

    static void tap(SettingRow* row)
    {
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->pressable()) << row->options().title.toStdString() << " cannot be pressed";
        row->pressable()->activate();
        drainEvents();
    }

    static QString subtitle(SettingRow* row)
    {
        auto* view = row ? qobject_cast<verrin::TextView*>(row->options().subtitle) : nullptr;
        return view ? view->text() : QString();
    }

    // The section captions as read out: the title as given.
    static QString heading(PaneSection* section) { return section ? section->title().value_or(QString()) : QString(); }

    // Types into the name field and leaves it.
    void rename(ChatSettingsScreen* screen, const QString& text)
    {
        ASSERT_TRUE(screen->nameField());
        auto* edit = screen->nameField()->input()->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
        else QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        settle(300);
    }

    QStringList memberTitles(ChatSettingsScreen* screen) const
    {
        QStringList out;
        for (SettingRow* row : screen->memberRows()) out << row->options().title;
        return out;
    }

    SettingsGroupsPort* netGroupsPort;
    Groups netGroups;
    AppState prefs{std::make_shared<SettingsMemoryPrefs>()};
    bool onPhone = false;
};

}  // namespace velan::test
