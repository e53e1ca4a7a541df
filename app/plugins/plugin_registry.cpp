/*
 * Holds the registered plugins and asks those that are switched on for tags, sections, incoming
 * actions and row looks. The constructor reads each plugin's hooks once into entries, and later
 * calls walk these in order, so earlier plugins win where only one answer counts. Tags come first,
 * since sections, looks and incoming hooks are all given them. A section filed by hand goes before
 * the plugins' own choice. Parsed filing and preferences are cached in members that const methods
 * change.
 */
#include "plugins/plugin_registry.h"

#include "plugins/plugins_log.h"

#include <QRegularExpression>
#include <QWidget>

namespace velan {

namespace {

// It begins with "plugin", so each filing raises the plugin-preference version. The "s" before the
// underscore keeps it apart from the plugins' switch and setting keys, which begin with "plugin_".
const QString& registryFiledKey()
{
    static const QString key = QStringLiteral("plugins_filed");
    return key;
}

// The underscore is left out because it separates the id from the rest in preference keys.
bool registryGoodId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+$"));
    return pattern.match(id).hasMatch();
}

QString registryQuoted(const QString& id)
{
    return QLatin1Char('"') + id + QLatin1Char('"');
}

}  // namespace

// Throws on a missing plugin, a malformed id or an id used twice, so a registry that exists has
// passed these checks.
PluginRegistry::PluginRegistry(Plugins plugins)
{
    m_entries.reserve(size_t(plugins.size()));
    for (auto& plugin : plugins) {
        if (!plugin) throw PluginArgumentError(QStringLiteral("A plugin is missing"));
        Entry entry;
        entry.id = plugin->id();
        entry.switchKey = QStringLiteral("plugin_") + entry.id;
        entry.classifiers = plugin->classifiers();
        for (const ListSection& section : plugin->sections()) entry.sections.push_back(section);
        entry.fills = plugin->fills();
        entry.incoming = plugin->incoming();
        entry.settings = plugin->settings();
        // Moved last, because the lines above still read through the pointer.
        entry.plugin = std::move(plugin);
        m_entries.push_back(std::move(entry));
    }
    QSet<QString> pluginIds;
    QSet<QString> sectionIds;
    // The form is tested before the repetition. "My-id" fails at once; "abc" passes the first time
    // and throws the second.
    auto check = [](const QString& id, QSet<QString>& seen, const QString& bad, const QString& twice) {
        if (!registryGoodId(id)) throw PluginArgumentError(bad + registryQuoted(id));
        if (seen.contains(id)) throw PluginArgumentError(twice + registryQuoted(id));
        seen.insert(id);
    };
    for (const Entry& entry : m_entries) {
        check(entry.id, pluginIds, QStringLiteral("A plugin's id is lower-case letters and digits: "),
              QStringLiteral("Two plugins are called "));
        // Section ids share one set across the plugins, because a filing stores the section's id
        // without its plugin.
        for (const ListSection& section : entry.sections) {
            check(section.id, sectionIds, QStringLiteral("A section's id is lower-case letters and digits: "),
                  QStringLiteral("Two sections are called "));
        }
    }
}

PluginRegistry& PluginRegistry::instance()
{
    static PluginRegistry* registry = new PluginRegistry(builtIns());  // lives for the process
    return *registry;
}

QList<const VelanPlugin*> PluginRegistry::plugins() const
{
    QList<const VelanPlugin*> out;
    for (const Entry& entry : m_entries) out.append(entry.plugin.get());
    return out;
}

bool PluginRegistry::setOnError(ErrorReporter reporter)
{
    // The first reporter stays: a later one, or an empty one, is refused with false.
    if (m_onError || !reporter) return false;
    m_onError = std::move(reporter);
    return true;
}

QString PluginRegistry::failureLine(const VelanPlugin& plugin, std::exception_ptr error)
{
    const QString text = errorText(error);
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    // Cut at the first line break to keep the log entry to one line: "boom" with more lines below,
    // from the plugin "abc", gives "abc: boom".
    return plugin.id() + QStringLiteral(": ") + (end < 0 ? text : text.left(end));
}

void PluginRegistry::report(const VelanPlugin& plugin, std::exception_ptr error) const
{
    qCWarning(lcPlugins).noquote() << "a hook failed:" << failureLine(plugin, error);
    if (!m_onError) return;
    // The reporter runs guarded, so its own failure is logged and does not reach the caller whose
    // hook failed.
    try {
        m_onError(plugin, error);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "the plugin error reporter failed:" << errorText(std::current_exception());
    }
}

qsizetype PluginRegistry::childCount(const QWidget* context)
{
    return context ? context->children().size() : 0;
}

// Takes back the widgets added to the context since childCount returned `before`. Children that
// are not widgets stay.
void PluginRegistry::dropNewChildren(QWidget* context, qsizetype before)
{
    if (!context) return;
    // Works on a copy of the list, since deleting a child removes it from the parent's own list
    // during the loop.
    const QObjectList made = context->children().mid(before);  // new children come last
    for (QObject* child : made) {
        if (child->isWidgetType()) delete child;
    }
}

// Compares addresses, not ids, so another object with the same id is not taken for the registered
// one.
const PluginRegistry::Entry* PluginRegistry::entryOf(const VelanPlugin& plugin) const
{
    for (const Entry& entry : m_entries) {
        if (entry.plugin.get() == &plugin) return &entry;
    }
    return nullptr;
}

QString PluginRegistry::switchKey(const VelanPlugin& plugin)
{
    return QStringLiteral("plugin_") + plugin.id();
}

bool PluginRegistry::isOn(const VelanPlugin& plugin, const AppStore& store) const
{
    if (const Entry* entry = entryOf(plugin)) return on(*entry, store);
    // A plugin that is not registered has no entry with a ready key, so its key is built here; the
    // rule for reading it is the same.
    const std::optional<QString> stored = store.read(switchKey(plugin));
    return !stored || *stored == QLatin1String("on");
}

bool PluginRegistry::on(const Entry& entry, const AppStore& store) const
{
    const std::optional<QString> stored = store.read(entry.switchKey);
    // A plugin is on until something is stored; after that only "on" counts as on.
    return !stored || *stored == QLatin1String("on");
}

void PluginRegistry::setOn(const VelanPlugin& plugin, const AppStore& store, bool on) const
{
    store.write(switchKey(plugin), on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString PluginRegistry::switches(const AppStore& store) const
{
    QString out;
    out.reserve(qsizetype(m_entries.size()));
    // One character per plugin in registration order: three plugins with the second off give
    // "101". Comparing two such texts shows whether a switch changed.
    for (const Entry& entry : m_entries) out += on(entry, store) ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

PluginPrefs PluginRegistry::prefsOf(const VelanPlugin& plugin, const AppStore& store) const
{
    // The cache serves one store at a time and is emptied when another comes. The kept objects
    // hold only the store and a key prefix, no values, so a changed preference does not make them
    // stale.
    if (m_prefsStore != store) {
        m_prefs.clear();
        m_prefsStore = store;
    }
    if (const auto kept = m_prefs.constFind(&plugin); kept != m_prefs.constEnd()) return *kept;
    const Entry* entry = entryOf(plugin);
    const PluginPrefs prefs(store, entry ? entry->id : plugin.id());
    // Only a registered plugin's are kept: another one's address may be taken again later.
    if (entry) m_prefs.insert(&plugin, prefs);
    return prefs;
}

QList<PluginSetting> PluginRegistry::settingsOf(const VelanPlugin& plugin) const
{
    const Entry* entry = entryOf(plugin);
    return entry ? entry->settings : QList<PluginSetting>();
}

QList<PluginSection> PluginRegistry::sections(const AppStore& store) const
{
    QList<PluginSection> out;
    for (const Entry& entry : m_entries) {
        if (entry.sections.empty() || !on(entry, store)) continue;
        // The result points into the entries, so m_entries must not change once the registry is
        // built.
        for (const ListSection& section : entry.sections) out.append(PluginSection{entry.plugin.get(), &section});
    }
    return out;
}

TagSet PluginRegistry::classify(const MessageFacts& facts, const AppStore& store) const
{
    QList<Tag> tags;
    for (const Entry& entry : m_entries) {
        if (entry.classifiers.isEmpty() || !on(entry, store)) continue;
        for (const Classifier& classifier : entry.classifiers) {
            // Calling an empty function would throw, so an empty hook is skipped rather than
            // reported as a failure.
            if (!classifier) continue;
            tags += ask(*entry.plugin, QList<Tag>(), [&] { return classifier(facts); });
        }
    }
    // The tags are joined in registration order and the set keeps the first of each kind, so the
    // earlier plugin decides a detail when two find the same kind.
    return tags.isEmpty() ? TagSet::empty() : TagSet(tags);
}

// Copies the classifiers of the plugins that are on now. The copy needs neither the registry nor
// the store to run, and a switch changed afterwards does not affect it.
Classifying PluginRegistry::classifying(const AppStore& store) const
{
    Classifying out;
    for (const Entry& entry : m_entries) {
        if (entry.classifiers.isEmpty() || !on(entry, store)) continue;
        for (const Classifier& classifier : entry.classifiers) {
            if (classifier) out.m_hooks.emplace_back(entry.plugin, classifier);
        }
    }
    return out;
}

Classifying::Found Classifying::run(const MessageFacts& facts) const
{
    Found found;
    QList<Tag> tags;
    for (const auto& [plugin, classifier] : m_hooks) {
        try {
            tags += classifier(facts);
        } catch (...) {
            // Failures are gathered, not reported, and the remaining classifiers still run. The
            // caller hands them to reportAll when it is ready to.
            found.failures.append({plugin, std::current_exception()});
        }
    }
    found.tags = tags.isEmpty() ? TagSet::empty() : TagSet(tags);
    return found;
}

void PluginRegistry::reportAll(const QList<Classifying::Failure>& failures) const
{
    for (const auto& [plugin, error] : failures) report(*plugin, error);
}

// The first candidate that takes the text wins, so the order of `among` is the order of
// precedence. What was filed by hand is not looked at here.
std::optional<PluginSection> PluginRegistry::automatic(const MessageFacts& facts, const TagSet& tags,
                                                       const AppStore& store,
                                                       const QList<PluginSection>& among) const
{
    for (const PluginSection& candidate : among) {
        const ListSection::Takes& takes = candidate.section->takes;
        if (!takes) continue;
        const PluginPrefs prefs = prefsOf(*candidate.plugin, store);
        if (ask(*candidate.plugin, false, [&] { return takes(facts, tags, prefs); })) return candidate;
    }
    return std::nullopt;
}

std::optional<PluginSection> PluginRegistry::sectionOf(const MessageFacts& facts, const TagSet& tags,
                                                       const AppStore& store,
                                                       const QList<PluginSection>* among) const
{
    // Declared outside the branch because `among` may point to it until the end of the method. A
    // caller that places many conversations can pass the sections in and save reading the switches
    // each time.
    QList<PluginSection> on;
    if (!among) {
        on = sections(store);
        among = &on;
    }
    if (among->isEmpty()) return std::nullopt;
    // A filing has three cases: no entry leaves the choice to the plugins, an empty text means no
    // section, and an id means that section.
    if (const std::optional<QString> filed = filing(store).of(facts.thread)) {
        if (filed->isEmpty()) return std::nullopt;
        for (const PluginSection& candidate : *among) {
            if (candidate.id() == *filed) return candidate;
        }
        // Filed under a section whose plugin is off: the plugins choose until it is back.
    }
    return automatic(facts, tags, store, *among);
}

const Filing& PluginRegistry::filing(const AppStore& store) const
{
    const std::optional<QString> text = store.read(registryFiledKey());
    // Comparing the stored text notices writes made elsewhere and parses only after a change. The
    // returned reference is to the cache, so its content can change at the next call.
    if (text != m_filedText) {
        m_filing = Filing::parse(text);
        m_filedText = text;
    }
    return m_filing;
}

void PluginRegistry::move(const MessageFacts& facts, const TagSet& tags, const std::optional<QString>& sectionId,
                          const AppStore& store) const
{
    // Asks for the plugins' own choice and not for sectionOf, which would return an earlier filing
    // and make the comparison below meaningless.
    const std::optional<PluginSection> chosen = automatic(facts, tags, store, sections(store));
    const std::optional<QString> automaticId = chosen ? std::optional<QString>(chosen->id()) : std::nullopt;
    const Filing& now = filing(store);
    if (sectionId == automaticId) {
        // A move to where the plugins would put it anyway removes the entry, so the conversation
        // follows them again.
        writeFiling(now.with(facts.thread, std::nullopt), store);
    } else {
        // Anything else is stored. If the plugins choose "abc" and the wanted section is none, the
        // entry is an empty text, which sectionOf reads as no section.
        writeFiling(now.with(facts.thread, sectionId ? *sectionId : QString()), store);
    }
}

void PluginRegistry::keepFilingOf(const QSet<qint64>& existing, const AppStore& store) const
{
    const Filing& now = filing(store);
    const Filing kept = now.keeping(existing);
    // A write raises the plugin-preference version, so none is made when no entry was dropped.
    if (kept.size() != now.size()) writeFiling(kept, store);
}

void PluginRegistry::writeFiling(const Filing& filing, const AppStore& store) const
{
    store.write(registryFiledKey(), filing.encode());
}

QList<BoundIncoming> PluginRegistry::incoming(const MessageFacts& facts, const TagSet& tags,
                                              const AppStore& store) const
{
    QList<BoundIncoming> out;
    bool placed = false;
    std::optional<QString> sectionId;
    for (const Entry& entry : m_entries) {
        if (entry.incoming.isEmpty() || !on(entry, store)) continue;
        // The section is worked out once, and only if a plugin that is on has incoming hooks. The
        // separate flag is needed because none is a valid answer and must not start the search
        // again.
        if (!placed) {
            const std::optional<PluginSection> section = sectionOf(facts, tags, store);
            if (section) sectionId = section->id();
            placed = true;
        }
        const PluginPrefs prefs = prefsOf(*entry.plugin, store);
        for (const Incoming& hook : entry.incoming) {
            if (!hook) continue;
            const QList<IncomingAction> asked =
                ask(*entry.plugin, QList<IncomingAction>(), [&] { return hook(facts, tags, sectionId, prefs); });
            // Each action is kept with the plugin that asked for it, as the list mixes actions of
            // several plugins.
            for (const IncomingAction& action : asked) out.append(BoundIncoming{entry.plugin.get(), action});
        }
    }
    return out;
}

// The plugin's switch is not tested here, so the section should come from sections(), which leaves
// out plugins that are off.
std::optional<RowLook> PluginRegistry::look(const PluginSection& section, const MessageFacts& facts,
                                            const TagSet& tags, const AppStore& store) const
{
    const ListSection::Look& look = section.section->look;
    if (!look) return std::nullopt;
    const PluginPrefs prefs = prefsOf(*section.plugin, store);
    // The fallback is an empty look, the same result as for a section that defines none.
    return ask(*section.plugin, std::optional<RowLook>(), [&] { return look(facts, tags, prefs); });
}

}  // namespace velan
