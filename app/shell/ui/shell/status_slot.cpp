#include "shell/ui/shell/status_slot.h"

#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"

#include <QVBoxLayout>

namespace velan {

ShellStatusSlot::ShellStatusSlot(AppShellState* shell, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("status slot"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_shell = shell ? shell->shell() : nullptr;
    if (m_shell) connect(m_shell, &AppShell::statusChanged, this, &ShellStatusSlot::take);
    take();
}

ShellStatusSlot::~ShellStatusSlot()
{
    release();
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
        layout()->addWidget(m_held);
        m_held->show();
    }
    setVisible(m_held != nullptr);
}

}  // namespace velan
