#pragma once
// Holds the status line the shell was given (on the computer, the link's state while no
// session to the phone is open) and follows it as the shell is given another or none.
// The line stays the shell's: the slot lets it go when it goes itself.
//
//     column->addWidget(new ShellStatusSlot(AppShell::maybeOf(parent), body));

#include <QPointer>
#include <QWidget>

namespace velan {

class AppShell;
class AppShellState;

class ShellStatusSlot : public QWidget {
    Q_OBJECT
public:
    // Without a shell the slot stays empty.
    ShellStatusSlot(AppShellState* shell, QWidget* parent);
    ~ShellStatusSlot() override;

    // The line shown now; none when the shell has none.
    QWidget* held() const { return m_held; }

private:
    void take();
    void release();

    QPointer<AppShell> m_shell;
    QPointer<QWidget> m_held;
};

}  // namespace velan
