#include "shell/ui/shell/shell_screens.h"

#include "components/screen_focus.h"
#include "core/app_state.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_sections.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velan {

namespace {

// The body of a stand-in: what will be there, in a quiet line in the middle.
QWidget* standInBody(const QString& note)
{
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* text = new ClampedText(note, 4, body);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(2);
    onLook(body, [body, text, column](const verrin::Tokens& t) {
        const int side = px(t.space(6));
        column->setContentsMargins(side, 0, side, 0);
        PageTextOptions options;
        options.color = t.color(token::ink3);
        text->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), options));
        Q_UNUSED(body);
    });
    return body;
}

VelanPage* standInPage(QWidget* parent, const QString& name, const QString& title, bool back, QWidget* body)
{
    auto* page = new VelanPage({title, nullptr, body, back}, parent);
    page->setObjectName(QStringLiteral("stand-in ") + name);
    return page;
}

// A settings column of cards, spaced by the look, scrolling.
QWidget* settingsScroll(QWidget* content, QVBoxLayout* column)
{
    column->addStretch(1);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, px(t.space(6)));
        column->setSpacing(px(t.space(4)));
    });
    return settingsScrollArea(content);
}

AppState* standInPrefs(QWidget* widget)
{
    try {
        return &AppState::of(widget);
    } catch (const std::exception& error) {
        qCDebug(lcShell) << "a stand-in page has no preferences:" << error.what();
        return nullptr;
    }
}

// A settings body. A bound page (one that says its structure) is built once and
// again only when its structure changes; its views follow the model themselves.
// Any other is built afresh whenever its model changes (the preferences or a
// watched object), keeping its scroll place. While something in it has the
// keyboard a rebuild waits, so typing is never thrown away.
class SettingsStandInBody : public QWidget {
public:
    using Build = std::function<QWidget*(QWidget* context, SettingsModel* model)>;
    // The page's structure; none: not bound.
    using Structure = std::function<std::optional<QString>(SettingsModel* model)>;

    SettingsStandInBody(QWidget* context, AppState* state, Build build, Structure structure = {})
        : m_build(std::move(build)), m_structure(std::move(structure))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        if (state) {
            m_model = SettingsModel::take(*state);
            connect(m_model, &SettingsModel::changed, this, [this]() { ask(); });
        }
        m_body = m_build(context, m_model);
        if (m_structure) m_built = m_structure(m_model);
        column->addWidget(m_body);
    }

    ~SettingsStandInBody() override
    {
        if (m_model) m_model->give();
    }

private:
    void ask()
    {
        if (m_asked) return;
        if (m_structure && m_built) {
            const std::optional<QString> now = m_structure(m_model);
            if (now && *now == *m_built) return;
        }
        m_asked = true;
        afterFrame(this, [this]() { rebuild(); });
    }

    void rebuild()
    {
        m_asked = false;
        QWidget* focus = QApplication::focusWidget();
        const bool focusInside = focus && isAncestorOf(focus);
        // Typing is never thrown away; any other control that holds the focus hands it to the new body.
        QAccessibleInterface* focused = focusInside ? QAccessible::queryAccessibleInterface(focus) : nullptr;
        if (focused && focused->role() == QAccessible::EditableText) {
            if (!m_waiting) {
                m_waiting = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                    if (now && isAncestorOf(now)) return;
                    disconnect(m_waiting);
                    m_waiting = {};
                    ask();
                });
            }
            return;
        }
        auto* scroll = qobject_cast<QScrollArea*>(m_body);
        const int place = scroll ? scroll->verticalScrollBar()->value() : 0;
        QWidget* old = m_body;
        m_body = m_build(this, m_model);
        if (m_structure) m_built = m_structure(m_model);
        // The layout's item that held the old body is handed back to be freed.
        delete layout()->replaceWidget(old, m_body);
        old->hide();
        old->deleteLater();
        if (focusInside) {
            QPointer<QWidget> body = m_body;
            verrin::focusWhenShown(body, [body] {
                if (body && !QApplication::focusWidget()) verrin::focusFirstControl(body);
            });
        }
        if (auto* fresh = qobject_cast<QScrollArea*>(m_body)) {
            // Once laid out, so the range is there to scroll in.
            afterFrame(fresh, [fresh, place]() { fresh->verticalScrollBar()->setValue(place); });
        }
    }

    Build m_build;
    Structure m_structure;
    std::optional<QString> m_built;
    QPointer<SettingsModel> m_model;
    QWidget* m_body = nullptr;
    bool m_asked = false;
    QMetaObject::Connection m_waiting;
};

// The settings list until its own screen comes: one card per group, a row per section.
QWidget* settingsListContent(SettingsModel* model)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    QList<SettingsSection> sections = settingsSections();
    QStringList groups;
    QHash<QString, QList<QWidget*>> rows;
    for (const SettingsSection& section : sections) {
        if (model && !section.shownWith(*model)) continue;
        if (!groups.contains(section.group)) groups.append(section.group);
        SettingRow::Options options;
        if (section.icon) options.icon = new AppIcon(*section.icon, verrin::token::iconLg, 2, true);
        options.title = section.title;
        if (model && section.summary) {
            const QString summary = section.summary(*model);
            if (!summary.isEmpty()) {
                // The row's summary follows the model on the same row.
                auto* line = new ClampedText(summary, 1);
                options.subtitle = line;
                QObject::connect(model, &SettingsModel::changed, line, [line, model, section]() {
                    line->setText(section.summary(*model));
                });
            }
        }
        const QString key = section.key;
        options.onTap = [content, key]() {
            if (AppShellState* shell = AppShell::maybeOf(content)) shell->settings(key);
        };
        rows[section.group].append(new SettingRow(options));
    }
    for (const QString& group : std::as_const(groups)) {
        const QList<QWidget*> groupRows = rows.value(group);
        std::optional<QString> title;
        if (groupRows.size() > 1) title = settingsGroupLabel(group);
        column->addWidget(new PaneSection({title, nullptr, nullptr, groupRows}));
    }
    if (groups.isEmpty()) column->addWidget(standInBody(QStringLiteral("The settings will be listed here.")));
    return settingsScroll(content, column);
}

// The list's structure: the sections shown, and which of them have a summary line.
std::optional<QString> settingsListStructure(SettingsModel* model)
{
    if (!model) return std::nullopt;
    QStringList shown;
    for (const SettingsSection& section : settingsSections()) {
        if (!section.shownWith(*model)) continue;
        const bool summary = section.summary && !section.summary(*model).isEmpty();
        shown << section.key + (summary ? QStringLiteral("+") : QString());
    }
    return shown.join(QLatin1Char(','));
}

QWidget* settingsListStandIn(QWidget* parent)
{
    auto* body = new SettingsStandInBody(
        parent, standInPrefs(parent), [](QWidget*, SettingsModel* model) { return settingsListContent(model); },
        settingsListStructure);
    return standInPage(parent, QStringLiteral("settings"), QStringLiteral("Settings"), true, body);
}

std::optional<SettingsSection> shownSection(const QString& key, const SettingsModel* model)
{
    for (const SettingsSection& section : settingsSections()) {
        if (section.key == key && (!model || section.shownWith(*model))) return section;
    }
    return std::nullopt;
}

// One section's page until its own screen comes: the section's views in a column.
QWidget* settingsSectionContent(QWidget* context, SettingsModel* model, const QString& key)
{
    const std::optional<SettingsSection> found = shownSection(key, model);
    if (!found) {
        auto* body = standInBody(QStringLiteral("This section is no longer in the list."));
        // Its section went: the pane closes it once it stands.
        afterFrame(body, [body]() {
            if (AppShellState* shell = AppShell::maybeOf(body)) shell->settingsGone();
        });
        return body;
    }
    if (found->page && model) return found->page(context, *model);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    if (found->pane && model) column->addWidget(new SettingsPaneView(found->pane(context, *model), context));
    return settingsScroll(content, column);
}

QWidget* settingsSectionStandIn(QWidget* parent, const QString& key, const std::optional<QString>& seek)
{
    Q_UNUSED(seek);
    AppState* state = standInPrefs(parent);
    std::optional<SettingsSection> found;
    if (state) {
        SettingsModel model(*state);
        found = shownSection(key, &model);
        model.dispose();
    } else {
        found = shownSection(key, nullptr);
    }
    auto* body = new SettingsStandInBody(
        parent, state, [key](QWidget* context, SettingsModel* model) { return settingsSectionContent(context, model, key); },
        [key](SettingsModel* model) -> std::optional<QString> {
            const std::optional<SettingsSection> shown = shownSection(key, model);
            if (!shown) return QStringLiteral("gone");
            if (!shown->pane || !model) return std::nullopt;
            // Built again only when what it is made of changes; its views follow the rest.
            QString made = QStringLiteral("shown|");
            for (const PaneItem& item : shown->pane(nullptr, *model)) made += item.signature();
            return made;
        });
    return standInPage(parent, QStringLiteral("settings section"), found ? found->title : QStringLiteral("Settings"),
                       true, body);
}

}  // namespace

ShellScreens ShellScreens::standIns()
{
    ShellScreens screens;
    // The conversation list has no stand-in: the shell shows the list that its screen registers.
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
