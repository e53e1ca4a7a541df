// The app's toast call: the text on the provider above the context, and a
// failure where there is none.

#include "components/toast.h"
#include "shell/ui/common/toast.h"
#include "ui/shell_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Calls toast() with a widget as context and checks where the message ends up. The fixture stands
// a VerrinToastProvider in the window with the context as its child, so the call has a provider to
// find above that widget. The last test uses a bare widget without the fixture, where the search
// has nothing to find.
class ToastCallTest : public test::ShellFixture {
protected:
    ToastCallTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        context = new QWidget();
        provider->setChild(context);
    }

    verrin::VerrinToastProvider* provider;
    QWidget* context;
};

TEST_F(ToastCallTest, AToastShowsTheTextOnTheProvider)
{
    show();
    toast(context, QStringLiteral("Couldn't send: the phone is away"), verrin::VerrinToastTone::danger);
    // The card is looked at only after the queued events have run.
    drainEvents();
    ASSERT_EQ(provider->entries().size(), 1);
    EXPECT_EQ(provider->entries().first().tone, verrin::VerrinToastTone::danger);
    // The cast gives null when the message is not a QLabel, and the assertion then stops the test
    // before the text is read.
    auto* label = qobject_cast<QLabel*>(provider->currentCard()->message());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Couldn't send: the phone is away"));
}

TEST(Toast, WithoutAProviderItFails)
{
    QWidget lonely;
    // The failure is a thrown std::logic_error, so a message with nowhere to go is not dropped in
    // silence.
    EXPECT_THROW(toast(&lonely, QStringLiteral("nobody hears")), std::logic_error);
}

}  // namespace
