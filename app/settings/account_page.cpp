/*
 * Gives the account screens their common page frame and a few helpers for toasts, copying and
 * opening links. The constructor builds the scopes, the scrolling body and the titled page, but
 * leaves the body empty; the derived class fills it by calling start once it can describe its
 * pane. From then on each change of Me runs rebuild, which asks pane() again and hands the answer
 * to the same view.
 */
#include "settings/account_page.h"

#include "core/core_log.h"
#include "core/sms.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/navigator.h"
#include "tokens/view/theme.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

namespace account_page_parts {

// Takes the address by value, so the coroutine owns it across the wait, after accountOpen has
// returned. Every failure ends in the debug log.
QCoro::Task<> accountOpenLink(QString url)
{
    try {
        auto opening = Sms::instance().openLink(url);
        co_await std::move(opening);
    } catch (...) {
        logLine(lcFriendNet(), QtDebugMsg,
                QStringLiteral("a profile could not be opened: ") + errorText(std::current_exception()));
    }
}

}  // namespace account_page_parts

MeFacts liveMeFacts()
{
    // The pointer is held as a QPointer and reads null once Me is destroyed.
    return {&Me::instance(), Sms::onPhone()};
}

void accountToast(QWidget* context, const QString& text, bool danger)
{
    // A widget also counts as hidden when one of its parents is.
    if (!context || !context->isVisible()) return;
    // A missing toast must not break the action it reports on, so the exception stops here.
    try {
        toast(context, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& error) {
        qCDebug(lcFriendNet) << "an account toast had nowhere to show:" << error.what();
    }
}

void accountCopy(QWidget* context, const QString& text, const QString& said)
{
    QGuiApplication::clipboard()->setText(text);
    accountToast(context, said);
}

void accountOpen(const QString& url)
{
    spawn(account_page_parts::accountOpenLink(url));
}

// Does not call pane(): it is pure virtual, and the derived part does not exist yet.
AccountPage::AccountPage(MeFacts facts, QString title, QString hue, QWidget* parent)
    : QWidget(parent), m_facts(std::move(facts)), m_finder(new SettingsFinder(this)), m_content(new QWidget())
{
    new verrin::VerrinScope(this, {{QStringLiteral("hue"), hue}});
    m_scope = new SettingsPaneScope(this, m_finder, false, std::nullopt);
    auto* column = new QVBoxLayout(m_content);
    m_view = new SettingsPaneView({}, this, m_content);
    column->addWidget(m_view);
    column->addStretch(1);
    onLook(m_content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, px(t.space(8)));
    });
    m_page = new VelanPage({std::move(title), nullptr, settingsScrollArea(m_content), true, {}, nullptr, nullptr}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_page);
    // Without a Me, the page stays as start built it until someone calls rebuild.
    if (m_facts.me) connect(m_facts.me, &Me::changed, this, &AccountPage::rebuild);
}

void AccountPage::start()
{
    rebuild();
}

void AccountPage::rebuild()
{
    m_view->setPane(pane());
}

void AccountPage::setTitle(const QString& title)
{
    m_page->setTitle(title);
}

void AccountPage::close()
{
    Route* route = Route::of(this);
    // pop names no page, so a page covered by another must not call it, or the wrong one would go.
    if (route && route->isCurrent() && route->navigator()) route->navigator()->pop();
}

}  // namespace velan
