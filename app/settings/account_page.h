#pragma once
// What the account screens around `Me` share: whose directory they show and on
// which build, a toast that is dropped once its screen is gone, and the frame of
// their pages: a hued page whose body is a settings pane, described anew and
// updated in place whenever what it shows changes.

#include "core/me/me.h"
#include "settings/kit/settings_sections.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace velan {

class SettingsFinder;
class SettingsPaneScope;
class SettingsPaneView;
class VelanPage;

// Whose directory the screens show, and whether this is the phone build (the
// installed calls object is the phone's own channel). Tests hand in their own.
struct MeFacts {
    QPointer<Me> me;
    bool phone = false;
};

// The app's `Me` and the build this runs on.
MeFacts liveMeFacts();

// A toast above `context`, unless it is gone or hidden by then.
void accountToast(QWidget* context, const QString& text, bool danger = false);
// Puts `text` on the clipboard and toasts `said`.
void accountCopy(QWidget* context, const QString& text, const QString& said);
// Opens a web address through the phone's "openLink" and says nothing of the outcome.
void accountOpen(const QString& url);

// The "danger red" of account pages' failures.
inline constexpr char kAccountErrorColor[] = "#dd3a30";

class AccountPage : public QWidget {
    Q_OBJECT
public:
    AccountPage(MeFacts facts, QString title, QString hue, QWidget* parent = nullptr);

    // Describes the body anew and updates what is built in place.
    void rebuild();
    // Pops the page when it is the top of its navigator.
    void close();

    const MeFacts& facts() const { return m_facts; }
    Me* me() const { return m_facts.me.data(); }
    VelanPage* page() const { return m_page; }
    SettingsPaneView* view() const { return m_view; }

protected:
    virtual SettingsPane pane() = 0;
    // Builds the body the first time; call at the end of the derived constructor.
    void start();
    void setTitle(const QString& title);

private:
    MeFacts m_facts;
    SettingsFinder* m_finder;
    SettingsPaneScope* m_scope;
    QWidget* m_content;
    SettingsPaneView* m_view = nullptr;
    VelanPage* m_page = nullptr;
};

}  // namespace velan
