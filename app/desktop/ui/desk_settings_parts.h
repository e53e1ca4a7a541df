#pragma once
// What the settings screens take from the areas beside them: the shell's
// settings screens, the own section table, the summaries that read the chat's
// and the calls' settings, and the effect layer a section page plays on.

namespace velan {

// Once, at start-up, before the shell is built.
void startDeskSettingsParts();

}  // namespace velan
