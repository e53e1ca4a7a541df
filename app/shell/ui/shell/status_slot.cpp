#include "shell/ui/shell/status_slot.h"

#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"

#include <QVBoxLayout>

namespace velan {

namespace {

// The slots alive, oldest first: the newest of a shell shows its line, the one on top of the others.
QList<ShellStatusSlot*>& statusSlots()
{
    static QList<ShellStatusSlot*> live;
    return live;
}

}  // namespace

ShellStatusSlot::ShellStatusSlot(AppShellState* shell, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("status slot"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_shell = shell ? shell->shell() : nullptr;
    if (m_shell) connect(m_shell, &AppShell::statusChanged, this, &ShellStatusSlot::take);
    statusSlots().append(this);
    take();
}

ShellStatusSlot::~ShellStatusSlot()
{
    statusSlots().removeOne(this);
    const bool held = m_held && m_held->parentWidget() == this;
    release();
    if (!held) return;
    // The page under this one shows the line again.
    for (auto it = statusSlots().crbegin(); it != statusSlots().crend(); ++it) {
        if ((*it)->m_shell == m_shell) {
            (*it)->take();
            return;
        }
    }
}

void ShellStatusSlot::release()
{
    // Given back before the slot goes, so the shell's line outlives the page that showed it.
    if (!m_held || m_held->parentWidget() != this) return;
    layout()->removeWidget(m_held);
    m_held->hide();
    m_held->setParent(nullptr);
    m_held = nullptr;
}

void ShellStatusSlot::take()
{
    release();
    m_held = m_shell ? m_shell->status() : nullptr;
    if (m_held) {
        // A line has one place: the slot that held it before lets it go.
        if (auto* before = qobject_cast<ShellStatusSlot*>(m_held->parentWidget()); before && before != this)
            before->hide();
        layout()->addWidget(m_held);
        m_held->show();
    }
    setVisible(m_held != nullptr);
}

}  // namespace velan
