#pragma once
// What the desktop root shows once a phone is paired: the shared app shell with
// the computer's own settings sections put before and after the app's, the
// link's status line under the conversation list's search field while no
// session is open, and an empty pane that names the paired phone.

#include "settings/kit/settings_sections.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QHBoxLayout;

namespace velan {

class AppIcon;
class AppShell;
class ClampedText;
class DeskSettings;
class PhoneLink;
class UpdateWatch;
class VelanSpinner;

// One line about the link: a mark, the link's state and the texts waiting to go.
class LinkStatus : public QWidget {
    Q_OBJECT
public:
    // `waiting`: the texts in the outbox when the line is made.
    LinkStatus(PhoneLink* link, int waiting, QWidget* parent = nullptr);

    // The line's text: the link's state, then " · N text(s) waiting" from one text on.
    static QString text(const PhoneLink& link, int waiting);

    enum class Mark { wifi, cloud, warning, spinner };
    static Mark markFor(const PhoneLink& link);

    // The outbox changed: the line says so in place.
    void setWaiting(int waiting);
    // The link changed: the line, the mark and the lock follow it in place.
    void follow();

    Mark mark() const { return m_mark; }
    QWidget* leading() const { return m_leading; }
    ClampedText* line() const { return m_line; }
    // The lock at the end while a session is open; null otherwise.
    AppIcon* lock() const { return m_lock; }

private:
    QWidget* makeMark(Mark mark);
    void followLock();

    QPointer<PhoneLink> m_link;
    Mark m_mark;
    int m_waiting = 0;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_leading = nullptr;
    ClampedText* m_line = nullptr;
    AppIcon* m_lock = nullptr;
};

// What the wide pane shows while nothing is open.
class DeskEmptyPane : public QWidget {
    Q_OBJECT
public:
    explicit DeskEmptyPane(QWidget* parent);

    // "Paired with <name>. What you send goes through it, sealed between the two.", or empty.
    static QString pairedLine(const PhoneLink& link);

    ClampedText* title() const { return m_title; }
    ClampedText* hint() const { return m_hint; }
    AppIcon* mark() const { return m_mark; }

private:
    void follow();

    QPointer<PhoneLink> m_link;
    AppIcon* m_mark;
    ClampedText* m_title;
    ClampedText* m_hint;
};

class DeskShell : public QWidget {
    Q_OBJECT
public:
    // Needs the desktop scope above `parent`.
    explicit DeskShell(QWidget* parent);
    ~DeskShell() override;

    AppShell* shell() const { return m_shell; }
    DeskSettings* settings() const { return m_settings; }
    // The status line now given to the shell, or null while a session is open.
    LinkStatus* status() const { return m_status; }

private:
    void follow();

    QPointer<PhoneLink> m_link;
    DeskSettings* m_settings = nullptr;
    SettingsSources::Token m_firstSource;
    SettingsSources::Token m_afterSource;
    std::unique_ptr<UpdateWatch> m_watch;
    AppShell* m_shell = nullptr;
    QPointer<LinkStatus> m_status;
};

}  // namespace velan
