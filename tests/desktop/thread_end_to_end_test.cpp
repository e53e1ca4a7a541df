// A conversation end to end, in-process and offscreen: the program starts
// paired with the tests' phone, opens a thread the phone holds and shows its
// messages, sends a text the phone receives once, and shows a message the
// phone announces with a change event.

#include "desktop/desktop_main.h"

#include "chat/view/composer.h"
#include "chat/view/message_view.h"
#include "chat/view/thread_screen.h"
#include "desktop/ui/desk_shell.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "link/calls_fixture.h"
#include "paired_start.h"
#include "run_task.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "test_phone.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace thread_end_to_end_test {

class ThreadEndToEnd : public DesktopEndToEnd {
protected:
    void SetUp() override
    {
        DesktopEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        book.list = {conv(2, 2'000'000, {QStringLiteral("+15550102")})};
        book.threads[2] = {msg(12, 1'000'012), msg(11, 1'000'011)};
        phone.answerWith([this](const PhoneRequest& r) { return serve(r); });
    }

    // The phone: what it holds, and a text it is sent becomes its newest message.
    PhoneAnswer serve(const PhoneRequest& r)
    {
        const QString& n = r.name;
        if (n == QLatin1String("send")) {
            const qint64 id = 100 + ++sent;
            QVariantMap m = msg(id, 2'000'000 + id);
            m.insert("body", r.args.value("body"));
            m.insert("outgoing", true);
            book.threads[2].prepend(m);
            return PhoneAnswer::result(QVariantMap{{"thread", 2}});
        }
        if (n == QLatin1String("e2e")) return PhoneAnswer::result(QVariantMap{{"state", "none"}});
        const PhoneAnswer answer = book.serve(r);
        // Whatever else the program asks for, this phone has nothing of.
        if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
        return answer;
    }

    // The thread page once it shows every key, newest first.
    ThreadScreen* threadShowing(const QStringList& keys, const char* what)
    {
        ThreadScreen* screen = nullptr;
        waitUntil(
            [&] {
                frames(1);
                screen = root->findChild<ThreadScreen*>();
                if (!screen || !screen->state()->messages()) return false;
                for (const QString& key : keys)
                    if (screen->list()->rowRect(key).isEmpty()) return false;
                return true;
            },
            10000, what);
        return screen;
    }

    PhoneBook book;
    int sent = 0;
};

TEST_F(ThreadEndToEnd, OpensAThreadSendsATextAndShowsWhatThePhoneAnnounces)
{
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    waitUntil([&] { return root->findChild<DeskShell*>() != nullptr; }, 10000, "the shell");
    AppShellState* shell = root->findChild<DeskShell*>()->shell()->state();

    shell->openThread(2, {Person(QStringLiteral("+15550102"))});
    ThreadScreen* screen = threadShowing({QStringLiteral("sms:12"), QStringLiteral("sms:11")}, "the phone's messages");
    EXPECT_EQ(screen->title(), QStringLiteral("+15550102"));

    Composer* composer = screen->composer();
    ASSERT_NE(composer, nullptr);
    composer->field()->setFocus();
    QTest::keyClicks(composer->field(), QStringLiteral("On my way"));
    IconTap* send = composer->button(QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    screen = threadShowing({QStringLiteral("sms:101")}, "the text sent");
    frames(30);
    ASSERT_EQ(phone.sentTexts().size(), 1) << "the phone receives the text once";
    EXPECT_EQ(phone.sentTexts().first().args.value("body"), QVariant(QStringLiteral("On my way")));
    EXPECT_EQ(phone.sentTexts().first().args.value("addresses").toList(), QVariantList{"+15550102"});

    QVariantMap incoming = msg(13, 2'000'500);
    incoming.insert("body", QStringLiteral("See you there"));
    book.threads[2].prepend(incoming);
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", 2}});
    screen = threadShowing({QStringLiteral("sms:13"), QStringLiteral("sms:101"), QStringLiteral("sms:12")},
                           "the message the phone announced");
    EXPECT_EQ(screen->state()->folded().visible.first().body(), QStringLiteral("See you there"));
}

}  // namespace thread_end_to_end_test
