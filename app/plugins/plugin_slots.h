#pragma once
// Slots: the named places where plugins add things, each typed by the place
// value its builders receive. A plugin fills a slot through the slot itself
// (`slot::messageUnder.fill(...)`), so a fill's builder always takes the place of
// its own slot, and the registry hands a fill only to a slot that has both its
// name and its place.

#include "plugins/plugin_facts.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_prefs.h"
#include "shell/art/lucide_icon.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QWidget;

namespace velan {

// The conversations of one section of the list; "*other" holds those in none.
struct ListGroup {
    QString id;
    QString title;
    const LucideIcon* icon = nullptr;
    QList<qint64> threads;
};

enum class PlaceKind { list, conversation, message, composer, settings };

// The list, at the tab shown.
struct ListPlace {
    static constexpr PlaceKind kind = PlaceKind::list;
    std::optional<QString> sectionId;  // none: Messages
    QList<ListGroup> groups;           // empty when asked for "list.above"
};

// One conversation, in the list or in its thread's header.
struct ConversationPlace {
    static constexpr PlaceKind kind = PlaceKind::conversation;
    MessageFacts facts;
    TagSet tags;
    std::optional<QString> sectionId;
};

// One message of a thread.
struct MessagePlace {
    static constexpr PlaceKind kind = PlaceKind::message;
    MessageFacts facts;
    TagSet tags;
};

// The composer of a thread.
struct ComposerPlace {
    static constexpr PlaceKind kind = PlaceKind::composer;
    qint64 thread = 0;
    QStringList addresses;                 // every person's, in order
    QString draft;
    std::optional<QString> lastIncoming;   // the newest message that is no notice, when it is incoming
    std::optional<QString> lastMine;       // the same, when it is mine
    QString name;                          // the thread's title
    bool contact = false;                  // a person of the thread has a name
    bool group = false;                    // more than one person
};

// A plugin's own settings page.
struct SettingsPlace {
    static constexpr PlaceKind kind = PlaceKind::settings;
};

// What a plugin puts in a slot; made only by the slot's `fill`.
class SlotFill {
public:
    virtual ~SlotFill() = default;

    std::string_view slotName() const { return m_slot; }
    PlaceKind place() const { return m_place; }
    bool givesWidgets() const { return m_widgets; }

protected:
    SlotFill(std::string_view slot, PlaceKind place, bool widgets) : m_slot(slot), m_place(place), m_widgets(widgets) {}

private:
    std::string_view m_slot;
    PlaceKind m_place;
    bool m_widgets;
};

using SlotFills = QList<std::shared_ptr<const SlotFill>>;

template <typename Place, typename Build, bool Widgets>
struct TypedSlot;

// What one slot's builder makes, for its place.
template <typename Place, typename Build, bool Widgets>
class TypedFill final : public SlotFill {
public:
    const Build& build() const { return m_build; }

private:
    friend struct TypedSlot<Place, Build, Widgets>;
    TypedFill(std::string_view slot, Build build) : SlotFill(slot, Place::kind, Widgets), m_build(std::move(build)) {}
    Build m_build;
};

template <typename Place, typename Build, bool Widgets>
struct TypedSlot {
    std::string_view name;

    std::shared_ptr<const SlotFill> fill(Build build) const
    {
        return std::shared_ptr<const SlotFill>(new TypedFill<Place, Build, Widgets>(name, std::move(build)));
    }
    // The fill's builder when `fill` belongs to this slot (its name and its place), else null.
    const Build* builderOf(const SlotFill& fill) const
    {
        if (fill.givesWidgets() != Widgets || fill.place() != Place::kind || fill.slotName() != name) return nullptr;
        return &static_cast<const TypedFill<Place, Build, Widgets>&>(fill).build();
    }
};

// Elements: the builder makes them with `context` as their parent; the caller lays them out.
template <typename Place>
using WidgetBuild = std::function<QList<QWidget*>(QWidget* context, const Place& place, const PluginPrefs& prefs)>;
template <typename Place>
using ActionBuild = std::function<QList<PluginAction>(const Place& place, const PluginPrefs& prefs)>;

template <typename Place>
using WidgetSlot = TypedSlot<Place, WidgetBuild<Place>, true>;
template <typename Place>
using ActionSlot = TypedSlot<Place, ActionBuild<Place>, false>;
template <typename Place>
using WidgetFill = TypedFill<Place, WidgetBuild<Place>, true>;
template <typename Place>
using ActionFill = TypedFill<Place, ActionBuild<Place>, false>;

// The eight slots.
namespace slot {
// Elements above the conversation list.
inline constexpr WidgetSlot<ListPlace> listAbove{"list.above"};
// Icon buttons in the list's header.
inline constexpr ActionSlot<ListPlace> listHeader{"list.header"};
// Entries of a row's menu in the list.
inline constexpr ActionSlot<ConversationPlace> conversationMenu{"list.conversation.menu"};
// Elements under a message bubble.
inline constexpr WidgetSlot<MessagePlace> messageUnder{"conversation.message.under"};
// Entries of a message's menu.
inline constexpr ActionSlot<MessagePlace> messageMenu{"conversation.message.menu"};
// Icon buttons in the thread's header.
inline constexpr ActionSlot<ConversationPlace> threadHeader{"conversation.header"};
// Elements above the composer.
inline constexpr WidgetSlot<ComposerPlace> composerAbove{"conversation.composer.above"};
// Elements on a plugin's own settings page.
inline constexpr WidgetSlot<SettingsPlace> settingsPlugin{"settings.plugin"};
}  // namespace slot

}  // namespace velan
