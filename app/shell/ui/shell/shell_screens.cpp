#include "shell/ui/shell/shell_screens.h"

#include "core/app_state.h"
#include "settings/settings_sections.h"
#include "shell/art/app_icon.h"
#include "shell/kit/settings_rows.h"
#include "shell/kit/settings_styles.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/update_banner/update_banner.h"
#include "tokens/view/theme.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

namespace {

// The body of a stand-in: what will be there, in a quiet line in the middle,
// under an optional view at the top.
QWidget* standInBody(const QString& note, QWidget* top = nullptr)
{
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (top) column->addWidget(top);
    column->addStretch(1);
    auto* text = new ClampedText(note, 4, body);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(2);
    onLook(body, [body, text, column](const verrin::Tokens& t) {
        const int side = px(t.space(6));
        column->setContentsMargins(side, 0, side, 0);
        PageTextOptions options;
        options.color = t.color(QStringLiteral("app-ink-3"));
        text->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), options));
        Q_UNUSED(body);
    });
    return body;
}

// Holds the shell's status line and follows it when the shell is given another.
class StatusSlot : public QWidget {
public:
    explicit StatusSlot(QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        AppShellState* state = AppShell::maybeOf(parent);
        if (!state || !state->shell()) return;
        m_shell = state->shell();
        connect(m_shell, &AppShell::statusChanged, this, [this]() { take(); });
        take();
    }

private:
    void take()
    {
        if (m_held && m_held->parentWidget() == this) {
            layout()->removeWidget(m_held);
            m_held->hide();
            m_held->setParent(nullptr);
        }
        m_held = m_shell ? m_shell->status() : nullptr;
        if (m_held) {
            layout()->addWidget(m_held);
            m_held->show();
        }
    }

    QPointer<AppShell> m_shell;
    QPointer<QWidget> m_held;
};

VelanPage* standInPage(QWidget* parent, const QString& name, const QString& title, bool back, QWidget* body,
                       QWidget* banner = nullptr)
{
    auto* page = new VelanPage({title, nullptr, body, back, {}, nullptr, banner}, parent);
    page->setObjectName(QStringLiteral("stand-in ") + name);
    return page;
}

QWidget* standInScroll(QWidget* content)
{
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

AppState* standInPrefs(QWidget* widget)
{
    try {
        return &AppState::of(widget);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The settings list until its own screen comes: one card per group, a row per section.
QWidget* settingsListStandIn(QWidget* parent)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    AppState* state = standInPrefs(parent);
    QList<SettingsSection> sections = settingsSections();
    std::optional<SettingsModel> model;
    if (state) model.emplace(*state);
    QStringList groups;
    QHash<QString, QList<QWidget*>> rows;
    for (const SettingsSection& section : sections) {
        if (model && !section.shownWith(*model)) continue;
        if (!groups.contains(section.group)) groups.append(section.group);
        SettingRow::Options options;
        if (section.icon) options.icon = new AppIcon(*section.icon, 18, 2, true);
        options.title = section.title;
        if (model && section.summary) {
            const QString summary = section.summary(*model);
            if (!summary.isEmpty()) options.subtitle = new ClampedText(summary, 1);
        }
        const QString key = section.key;
        options.onTap = [content, key]() {
            if (AppShellState* shell = AppShell::maybeOf(content)) shell->settings(key);
        };
        rows[section.group].append(new SettingRow(options));
    }
    if (model) model->dispose();
    for (const QString& group : std::as_const(groups)) {
        const QList<QWidget*> groupRows = rows.value(group);
        std::optional<QString> title;
        if (groupRows.size() > 1) title = settingsGroupLabel(group);
        column->addWidget(new PaneSection({title, nullptr, nullptr, groupRows}));
    }
    if (groups.isEmpty()) column->addWidget(standInBody(QStringLiteral("The settings will be listed here.")));
    column->addStretch(1);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, px(t.space(6)));
        column->setSpacing(px(t.space(4)));
    });
    return standInPage(parent, QStringLiteral("settings"), QStringLiteral("Settings"), true, standInScroll(content));
}

// One section's page until its own screen comes: the section's views in a column.
QWidget* settingsSectionStandIn(QWidget* parent, const QString& key, const std::optional<QString>& seek)
{
    Q_UNUSED(seek);
    std::optional<SettingsSection> found;
    AppState* state = standInPrefs(parent);
    auto* model = state ? new SettingsModel(*state) : nullptr;
    for (const SettingsSection& section : settingsSections()) {
        if (section.key == key && (!model || section.shownWith(*model))) {
            found = section;
            break;
        }
    }
    if (!found) {
        delete model;
        auto* body = standInBody(QStringLiteral("This section is no longer in the list."));
        // Its section went: the pane closes it once it stands.
        afterFrame(body, [body]() {
            if (AppShellState* shell = AppShell::maybeOf(body)) shell->settingsGone();
        });
        return standInPage(parent, QStringLiteral("settings section"), QStringLiteral("Settings"), true, body);
    }
    QWidget* body = nullptr;
    if (found->page && model) {
        body = found->page(parent, *model);
    } else {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        if (found->pane && model) {
            for (QWidget* view : found->pane(parent, *model)) column->addWidget(view);
        }
        column->addStretch(1);
        onLook(content, [column](const verrin::Tokens& t) {
            const int side = px(t.space(4));
            column->setContentsMargins(side, px(t.space(2)), side, px(t.space(6)));
            column->setSpacing(px(t.space(4)));
        });
        body = standInScroll(content);
    }
    VelanPage* page = standInPage(parent, QStringLiteral("settings section"), found->title, true, body);
    if (model) {
        model->setParent(page);
        QObject::connect(page, &QObject::destroyed, model, [model]() { model->dispose(); });
    }
    return page;
}

}  // namespace

ShellScreens ShellScreens::standIns()
{
    ShellScreens screens;
    screens.conversations = [](QWidget* parent, bool archived, bool selectAll) {
        QWidget* top = archived ? nullptr : new StatusSlot(parent);
        QWidget* body = standInBody(archived ? QStringLiteral("Archived conversations will be listed here.")
                                             : QStringLiteral("Your conversations will be listed here."),
                                    top);
        VelanPage* page = standInPage(parent, archived ? QStringLiteral("archive") : QStringLiteral("conversations"),
                                      archived ? QStringLiteral("Archive") : QStringLiteral("Messages"), archived,
                                      body, archived ? nullptr : new UpdateCard());
        page->setProperty("selectAll", selectAll);
        return page;
    };
    screens.thread = [](QWidget* parent, qint64 thread, const QList<Person>& people,
                        const std::optional<QString>& draft) {
        const QString title = people.isEmpty() ? QStringLiteral("Conversation") : Conversation::peopleTitle(people);
        VelanPage* page = standInPage(parent, QStringLiteral("thread"), title, true,
                                      standInBody(QStringLiteral("The messages of this conversation will be shown here.")));
        page->setProperty("thread", thread);
        if (draft) page->setProperty("draft", *draft);
        return page;
    };
    screens.compose = [](QWidget* parent, const QStringList&, const std::optional<QString>& body) {
        VelanPage* page = standInPage(parent, QStringLiteral("compose"), QStringLiteral("New message"), true,
                                      standInBody(QStringLiteral("A new message will be written here.")));
        if (body) page->setProperty("body", *body);
        return page;
    };
    screens.contacts = [](QWidget* parent) {
        return standInPage(parent, QStringLiteral("contacts"), QStringLiteral("Contacts"), true,
                           standInBody(QStringLiteral("Your contacts will be listed here.")));
    };
    screens.newGroup = [](QWidget* parent) {
        return standInPage(parent, QStringLiteral("new group"), QStringLiteral("New group"), true,
                           standInBody(QStringLiteral("A new group will be put together here.")));
    };
    screens.voice = [](QWidget* parent) {
        return standInPage(parent, QStringLiteral("voice"), QStringLiteral("Voice"), true,
                           standInBody(QStringLiteral("Voice rooms and calls will be shown here.")));
    };
    screens.newChannel = [](QWidget* parent) {
        return standInPage(parent, QStringLiteral("new channel"), QStringLiteral("New voice channel"), true,
                           standInBody(QStringLiteral("A new voice channel will be set up here.")));
    };
    screens.settings = settingsListStandIn;
    screens.settingsSection = settingsSectionStandIn;
    // No call is in progress and no ring comes in until the voice screens do.
    screens.callBanner = [](QWidget*, std::function<void()>) { return static_cast<QWidget*>(nullptr); };
    screens.ringCard = [](QWidget*) { return static_cast<QWidget*>(nullptr); };
    return screens;
}

ShellScreens& ShellScreens::current()
{
    static ShellScreens screens = standIns();
    return screens;
}

}  // namespace velan
