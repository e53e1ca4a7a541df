// The exported entry that the host calls after loading App.

#include "desktop/desktop_main.h"

#include "velan/app_entry.h"

extern "C" __attribute__((visibility("default"))) int velan_app_main(velan::BinaryMessenger* messenger, QWidget* root)
{
    return velan::desktopMain(messenger, root);
}

// The host looks the entry up by name; keep the two in step.
static_assert(sizeof(VELAN_APP_ENTRY_SYMBOL) == sizeof("velan_app_main"));
