/*
 * Sorts an incoming text into one of nine kinds by looking for word patterns, or into none.
 * textKinds() copies the fragment tables below into TextKind objects once, and TextKind::matches()
 * turns a kind's fragments into compiled patterns the first time that kind is tried. textKindOf()
 * drives it: it screens out messages that get no kind, wraps the text in one PatternSubject and
 * walks the list until a kind accepts. The order of the list is part of the rules, since the
 * tables overlap and the earlier kind wins. Spam is judged late, and only for a matching kind
 * flagged notWhenSpam.
 */
#include "plugins/text_kinds.h"

#include "plugins/plugin_facts.h"
#include "plugins/spam_rules.h"
#include "plugins/text_patterns.h"
#include "shell/art/icons.h"

#include <optional>
#include <span>

namespace velan {

namespace {

// One hit in a strong table settles the kind, so the entries here are phrases rather than single
// common words. They are ECMAScript pattern source in raw strings, which keep backslashes and
// quotes as typed. Matching ignores case, so lower case is enough.
const char16_t* const kDebtStrong[] = {
    uR"x((?:attempt|trying) to collect a debt)x",
    uR"x(debt collector)x",
    uR"x(collections? (?:agency|department|account|notice))x",
    uR"x((?:placed|referred|sent|assigned) (?:in|into|to|for) collections?)x",
    uR"x(settle (?:your|this|the) (?:debt|balance|account))x",
    uR"x((?:resolve|settle) (?:your|this) (?:outstanding )?(?:debt|balance))x",
    uR"x(reported to (?:the )?credit bureaus?)x",
    uR"x(debt (?:relief|consolidation|settlement|help|resolution))x",
    uR"x((?:pds|national|freedom|accredited) debt)x",
    uR"x(financial hardship)x",
    uR"x((?:an )?option tied to the amount)x",
};
// An entry here counts only together with a second, different one. "Past due balance" finds just
// "past due" in this table, so the debt kind lets it go and the strong reminders table, tried
// later, can take it.
const char16_t* const kDebtWeak[] = {
    uR"x(past due)x",
    uR"x(delinquent)x",
    uR"x(outstanding balance)x",
    uR"x(collections?)x",
    uR"x(creditor)x",
    uR"x(settlement offer)x",
    uR"x(credit (?:report|score|bureau))x",
};
// Fragments match between borders, not inside words: "chip in" is found in "please chip in today"
// but not in "microchip in" or "chip inside", where a letter touches one end.
const char16_t* const kPoliticalStrong[] = {
    uR"x(paid for by)x",
    uR"x(election day)x",
    uR"x((?:mail-?in|absentee|your) ballots?)x",
    uR"x(polls? (?:open|close|are open|location))x",
    uR"x(chip in)x",
    uR"x((?:vote|voting) (?:early|yes on|no on|by mail|in person))x",
    uR"x((?:register(?:ed)?|make a plan) to vote)x",
    uR"x((?:democrats?|republicans?|gop|dnc|rnc|maga))x",
    uR"x((?:presidential|senate|congressional|gubernatorial|midterm|primary) (?:race|election|campaign))x",
    uR"x((?:local|important|community) issues?)x",
    uR"x(issues? (?:survey|poll))x",
    uR"x(research-?polls?)x",
    uR"x(gauging (?:views|opinions))x",
    uR"x(campaign updates)x",
    uR"x(residents (?:across|of) (?:our|the|your))x",
};
// Because a letter may not follow a match, endings have to be spelled out. "vote" does not find
// "votes", while the donation entry lists its three endings and finds "donate", "donation" and
// "donations".
const char16_t* const kPoliticalWeak[] = {
    uR"x(vote)x",
    uR"x(election)x",
    uR"x(campaign)x",
    uR"x(candidates?)x",
    uR"x(donat(?:e|ion|ions))x",
    uR"x(congress(?:man|woman)?)x",
    uR"x(senators?)x",
    uR"x(governor)x",
    uR"x(president)x",
    uR"x(petition)x",
    uR"x(rally)x",
    uR"x(endorse)x",
};
// Variants are folded into one entry where possible: the first takes both "we're" and "we are".
// Gaps are bounded, as in the entry that allows up to 60 characters between "free" and "quote":
// "free roof inspection and quote" has 20 there. The dot does not cross a line break, so both
// words must stand on one line.
const char16_t* const kSalesStrong[] = {
    uR"x((?:we(?:'| a)re|we have a crew|our crew is|we will be) (?:working |out )?in your (?:area|neighbou?rhood))x",
    uR"x(tree (?:trimmings?|removals?|services?|cutting|work|projects?|care))x",
    uR"x((?:local )?arborists?)x",
    uR"x(gutters? (?:cleaning|guards?|replacement|install))x",
    uR"x((?:buy|buying|purchase|purchasing) your (?:house|home|property|land))x",
    uR"x((?:traditional listing|direct sale))x",
    uR"x((?:cash|an offer|a cash offer) (?:for|on) your (?:house|home|property|land))x",
    uR"x((?:interested in|thought about|considering) selling (?:your )?(?:house|home|property|land)?)x",
    uR"x(we buy (?:houses|homes|property))x",
    uR"x(roof(?:ing)? (?:inspections?|replacement|repairs?|estimates?))x",
    uR"x(no-?cost (?:roof |home )?(?:inspections?|estimates?|quotes?))x",
    uR"x((?:kitchen|bathroom|shower|home) (?:& |and )?(?:bathroom )?remodels?)x",
    uR"x((?:health |life |auto |car |home )?insurance (?:quotes?|plans?))x",
    uR"x((?:want|like|need|interested in) (?:a |some )?(?:free )?quotes?)x",
    uR"x((?:send|get) you (?:a few |some |a )?(?:free )?quotes?)x",
    uR"x(pre-?approved (?:for )?\$?\d)x",
    uR"x((?:tickets are )?selling fast)x",
    uR"x(eligible to add)x",
    uR"x(solar (?:panels?|savings|consultation|program))x",
    uR"x((?:pressure|power) washing)x",
    uR"x((?:attic |home |spray foam )?insulation)x",
    uR"x(gutter (?:service|work|repair)s?)x",
    uR"x((?:hvac|furnace|ac|a/c|heat pump|water heater) (?:tune-?up|service|install(?:ation)?|replacement|quote)s?)x",
    uR"x(free .{0,60}quote)x",
    uR"x((?:lawn|landscaping|yard) (?:care|service|services|maintenance))x",
    uR"x(pest control)x",
    uR"x(window (?:cleaning|replacement))x",
    uR"x(driveway (?:sealing|paving|repair))x",
    uR"x(free (?:estimate|estimates|quote|quotes|inspection|consultation))x",
    uR"x(promo code)x",
    uR"x((?:health|ppo|medical|dental) (?:plans?|options?|insurance|coverage))x",
    uR"x((?:low(?:er)?|no) (?:monthly|deductibles?|copays?|premiums?))x",
    uR"x((?:price|cost) estimate)x",
    uR"x((?:simple|quick|few|free) quotes?)x",
    uR"x((?:pricing|quotes?) for)x",
    uR"x(compar(?:e|ing) (?:options|plans|terms))x",
    uR"x((?:access|get|qualify for|borrow) up to \$?[\d,.]+k?)x",
    uR"x(new low rates)x",
    uR"x(\$[\d,]+ for \$?\d+/mo)x",
    uR"x((?:get you )?featured in)x",
    uR"x((?:pr|media) (?:consultant|researcher|agency|feature))x",
    uR"x(editors are looking)x",
    uR"x((?:a |new |fresh )+website)x",
    uR"x((?:make|build) (?:you )?(?:one|it) (?:live )?for free)x",
    uR"x(last chance)x",
    uR"x(walk-?in or book)x",
    uR"x((?:usa today|business insider|forbes|yahoo finance) feature)x",
    uR"x(online reputation)x",
    uR"x(better value when)x",
    uR"x(don'?t miss out)x",
    uR"x(free trial)x",
    uR"x(save up to)x",
    uR"x(keep you in the loop)x",
    uR"x((?:events|specials),? (?:and|&) )x",
    uR"x((?:sale|offer) ends)x",
    uR"x(\d+% off)x",
    uR"x(shop now)x",
};
// The opt-out wordings share one entry on purpose of counting: "Reply STOP to unsubscribe"
// satisfies two of its alternatives but is still one weak hit. Split into separate entries, such a
// footer would make a text sales by itself.
const char16_t* const kSalesWeak[] = {
    uR"x(neighbou?rhood)x",
    uR"x(your (?:home|house|property))x",
    uR"x(special offer)x",
    uR"x(limited time)x",
    uR"x(discounts?)x",
    uR"x(deals?)x",
    uR"x((?:reply|text|txt) stop|stop to (?:end|opt|quit|cancel|unsubscribe)|unsubscribe|opt[ -]out)x",
    uR"x(book (?:now|today))x",
    uR"x(\$\d+(?:\.\d\d)?/mo)x",
    uR"x(quotes?)x",
};
// This kind has no weak table, so a text must contain one of these. The dot in "we.ll" takes any
// one character, hence a straight or a curly apostrophe. The resume entry allows up to six words
// before "reviewed": "resume for our remote analyst role was reviewed" uses five.
const char16_t* const kScamsStrong[] = {
    uR"x(years old and (?:still )?single)x",
    uR"x(long time no see)x",
    uR"x((?:i )?sent you (?:the )?pictures from)x",
    uR"x(one day we.ll meet)x",
    uR"x((?:largest|exclusive) private club)x",
    uR"x(beautiful women)x",
    uR"x((?:part-?time|work-?from-?home|remote|outside sales) (?:role|job|position|opportunity))x",
    uR"x((?:we'?re|we are) hiring)x",
    uR"x((?:technical )?recruiter with)x",
    uR"x((?:virtual|online) interview)x",
    uR"x((?:your )?(?:resume|résumé) (?:for|was|has been) (?:\S+ ){0,6}?reviewed)x",
    uR"x(available to travel anytime)x",
};
// Tried after the debt tables, so a text with both "settle your balance" and "payment due" goes to
// the debt collectors. Moving reminders ahead of debt would change that.
const char16_t* const kRemindersStrong[] = {
    uR"x(payment (?:is )?(?:due|reminder|scheduled|received|confirmation))x",
    uR"x((?:amount|balance|minimum payment) due)x",
    uR"x(due (?:on|by) (?:\d|jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec|mon|tue|wed|thu|fri|sat|sun|today|tomorrow))x",
    uR"x(autopay)x",
    uR"x((?:your )?(?:bill|statement) is (?:ready|available|due))x",
    uR"x((?:rent|premium|invoice|bill) (?:is )?due)x",
    uR"x((?:past[- ]due|unpaid) (?:bill|balance|payment|amount))x",
    uR"x((?:issues?|problems?|trouble) collecting (?:your )?payment)x",
    uR"x((?:scheduled for |service )interruption)x",
};
// Plain billing words, too common to decide alone. "Statement for account ending 1234" has two of
// them and is taken; "statement" by itself is not.
const char16_t* const kRemindersWeak[] = {
    uR"x(bill)x",
    uR"x(statement)x",
    uR"x(payment)x",
    uR"x(past due)x",
    uR"x(balance)x",
    uR"x(account ending)x",
    uR"x(pay (?:now|online|here))x",
};
// Food comes before deliveries in the list, and the two overlap: "your food is out for delivery"
// also contains the strong delivery phrase "out for delivery". The earlier place is what makes it
// food.
const char16_t* const kFoodStrong[] = {
    uR"x(door-?dash|uber ?eats|grubhub|postmates|instacart|seamless|caviar|gopuff|deliveroo|just ?eat|skip ?the ?dishes|waitr|favor delivery|shipt)x",
    uR"x((?:your )?dasher)x",
    uR"x((?:your )?(?:food|meal|takeout|take-out|groceries|grocery order|pizza) (?:is|has|will be|was) (?:here|on (?:its|the) way|ready|arriving|being prepared|delivered|picked up|out for delivery))x",
    uR"x((?:restaurant|kitchen) (?:is preparing|has (?:started|accepted)|confirmed) your order)x",
    uR"x((?:your )?(?:driver|courier|shopper) (?:is|has) (?:on (?:the|their) way|arriving|arrived|picked up|nearby|outside|here|almost there))x",
    uR"x((?:leave|left) (?:it |your order |the food )?at (?:the|your) door)x",
    uR"x(order (?:is )?ready for pick-?up)x",
    uR"x(dropped off your .{0,30}(?:groceries|order|food))x",
};
// Very short entries are usable only because of the border rule: "eta" is not found inside
// "retail", nor "tip" inside "multiple". "order" is also a weak delivery word, so on its own it
// decides nothing for either kind.
const char16_t* const kFoodWeak[] = {
    uR"x(order)x",
    uR"x(food)x",
    uR"x(restaurant)x",
    uR"x(driver)x",
    uR"x(pick(?:ed)?-?up)x",
    uR"x(tip)x",
    uR"x(eta)x",
    uR"x(minutes? away)x",
    uR"x(meal)x",
    uR"x(groceries)x",
};
// These phrases name no food, so "your order was delivered" lands here, whereas "your pizza was
// delivered" has already been taken by the strong food table.
const char16_t* const kDeliveriesStrong[] = {
    uR"x(out for delivery)x",
    uR"x((?:has been|was|is|were|should be) delivered)x",
    uR"x(delivered today)x",
    uR"x((?:order|package|parcel|delivery) (?:was|has been) (?:dropped off|left))x",
    uR"x((?:has |have )?(?:shipped|been shipped))x",
    uR"x(tracking (?:number|#|no\.?|id|info|information|link|update))x",
    uR"x(track your (?:package|order|shipment|parcel|delivery))x",
    uR"x((?:package|parcel|order|shipment) (?:is )?(?:on its way|arriving|arrives|will arrive|delayed))x",
    uR"x(arriving (?:today|tomorrow|by))x",
    uR"x(expected (?:delivery|arrival))x",
};
// The carriers and shops form one entry, so naming two of them still counts once. "Your Amazon
// package" reaches two through the shop and "package".
const char16_t* const kDeliveriesWeak[] = {
    uR"x(order)x",
    uR"x(package)x",
    uR"x(parcel)x",
    uR"x(shipment)x",
    uR"x(delivery)x",
    uR"x(arriv(?:e|ing|al))x",
    uR"x(ups|fedex|usps|dhl|amazon|ontrac|lasership|dasher)x",
};
// "Reply YES to confirm" also appears in the strong notices table; it becomes an appointment
// because this kind is tried first. The technician entry lets up to 120 characters of one line
// stand before "on the way", enough for a name and a company.
const char16_t* const kAppointmentsStrong[] = {
    uR"x(appointments? (?:reminder|confirmed|confirmation|is (?:on|at|scheduled|tomorrow|today)|on|at|for|with))x",
    uR"x(reply (?:c|y|yes|1) to confirm)x",
    uR"x((?:your )?(?:reservation|booking) (?:is )?(?:confirmed|for|on|at|reminder))x",
    uR"x((?:check-?in|check in) (?:is )?(?:at|opens|now open))x",
    uR"x(reminder: you have)x",
    uR"x((?:your )?appt\.?)x",
    uR"x((?:service professional|technician|tech) .{0,120}(?:is )?on (?:the|their|his|her) way)x",
    uR"x(i'?m (?:en|in) route)x",
    uR"x((?:join|joining) your video visit)x",
    uR"x((?:your )?(?:chat|call|visit) with us is coming up)x",
    uR"x(your table is ready)x",
    uR"x((?:return to|come to) the host stand)x",
};
// "appointment" is repeated here for texts in which none of the strong phrases follows it: "the
// clinic moved your appointment" has two weak hits and no strong one.
const char16_t* const kAppointmentsWeak[] = {
    uR"x(appointment)x",
    uR"x(reservation)x",
    uR"x(booking)x",
    uR"x(reschedule)x",
    uR"x(clinic)x",
    uR"x(dentist)x",
    uR"x(doctor)x",
    uR"x(scheduled for)x",
};
// Notices are tried last, so broad single words such as "survey" and "receipt" can be strong: they
// only see texts that the eight kinds before have passed over. "Take our issues survey" has
// already gone to political by then.
const char16_t* const kNoticesStrong[] = {
    uR"x((?:successfully )?(?:been )?unsubscribed)x",
    uR"x((?:reply|text|txt) start to)x",
    uR"x(no (?:more|longer receive) (?:any )?(?:more )?messages)x",
    uR"x(welcome to [a-z0-9])x",
    uR"x(you will receive up to)x",
    uR"x(msg(?:\.| )?(?:&|and) ?data rates)x",
    uR"x(msg frequency)x",
    uR"x(thanks? (?:you )?for (?:your purchase|ordering|your order|visiting|parking|using|choosing|shopping))x",
    uR"x((?:view|see) your (?:receipt|tickets|order))x",
    uR"x(receipt)x",
    uR"x((?:take|begin|share|complete) (?:a|our|the|this)? ?(?:quick |short )?survey)x",
    uR"x(survey)x",
    uR"x((?:your )?feedback (?:is important|matters))x",
    uR"x((?:rate|review) (?:your visit|my work|us|your experience))x",
    uR"x(tell us how we did)x",
    uR"x(how did we do)x",
    uR"x(share your thoughts)x",
    uR"x(two[- ]factor)x",
    uR"x(sign(?:ed)?[- ]in (?:from|to))x",
    uR"x((?:pin|password|settings) (?:was|were|has been|have) changed)x",
    uR"x((?:didn'?t make this request|if this wasn'?t you|if you did not request))x",
    uR"x(verification link)x",
    uR"x((?:mobile )?authenticator)x",
    uR"x(deposit of \$[\d,.]+)x",
    uR"x(available balance)x",
    uR"x(you'?ll be charged)x",
    uR"x(return was accepted)x",
    uR"x(documents?(?:\(s\))? (?:are|is) available)x",
    uR"x((?:subscriber )?profile has been deleted)x",
    uR"x(membership expires)x",
    uR"x((?:card|payment method) on file)x",
    uR"x((?:invited you|rsvp))x",
    uR"x((?:service|pickup|collection) (?:.{0,40} )?(?:is |has been )?delayed)x",
    uR"x(your feedback)x",
    uR"x(reply yes to (?:continue|confirm|join))x",
    uR"x(sent you a (?:new )?snap)x",
    uR"x(free message)x",
    uR"x(network msg)x",
    uR"x(response has been recorded)x",
    uR"x((?:your )?(?:delivery|order) (?:from .{1,40} )?has been (?:canceled|cancelled))x",
    uR"x((?:test )?results? (?:are ready|with you|is ready))x",
    uR"x((?:the )?referral)x",
    uR"x(patient alerts)x",
    uR"x(automated (?:system|message))x",
};
// Entries are counted, not places in the text, so entries that overlap both count: "your account"
// satisfies two of these by itself. "Reply STOP to opt out" also reaches two, through the first
// two entries.
const char16_t* const kNoticesWeak[] = {
    uR"x((?:reply|txt|text) (?:help|stop))x",
    uR"x(opt[ -]?(?:out|in))x",
    uR"x(your account)x",
    uR"x(account)x",
    uR"x(notifications?)x",
    uR"x(alerts?)x",
};

// Copies a table into a list, reading each fragment up to its terminating null. An empty span
// gives an empty list, which matches() takes to mean that the kind has no such patterns.
QStringList kindFragments(std::span<const char16_t* const> fragments)
{
    QStringList all;
    for (const char16_t* fragment : fragments) all.append(QString::fromUtf16(fragment));
    return all;
}

// A fragment matches only where no ASCII letter or digit touches it.
QString kindPatternOf(const QString& fragments)
{
    // The group around the fragments is needed because they may contain a bare "|": without it the
    // first border test would bind only to the first alternative and the last only to the final
    // one. Accented letters and underscores count as borders.
    return QStringLiteral("(?<![a-z0-9])(?:") + fragments + QStringLiteral(")(?![a-z0-9])");
}

// Two fragments a and b become (?:a)|(?:b) between one pair of border tests. The list must not be
// empty: an empty alternation would match at any spot with no letter or digit beside it, even in
// an empty text.
QString kindAnyOf(const QStringList& fragments)
{
    QStringList grouped;
    for (const QString& fragment : fragments) grouped.append(QStringLiteral("(?:") + fragment + u')');
    return kindPatternOf(grouped.join(u'|'));
}

}  // namespace

// Compiled on first use. "Any strong fragment" is one alternation of them all, found
// exactly where one of them would be found on its own; the weak words are looked
// for one by one only when one alternation of them finds something.
struct TextKind::Patterns {
    bool compiled = false;
    // Null when the kind has no fragments of that strength. The pointers are not owned: they refer
    // to entries in the table inside ecmaPattern(), which stay there for the life of the program.
    const QRegularExpression* anyStrong = nullptr;
    const QRegularExpression* anyWeak = nullptr;
    QList<const QRegularExpression*> weak;
};

// For a single test. To try several kinds on one text, build the PatternSubject once and use the
// other overload, as textKindOf() does.
bool TextKind::matches(const QString& text) const
{
    return matches(PatternSubject(text));
}

// Strong fragments are tried first, then the weak ones are counted. Being const does not stop it
// from filling the pattern set, which lies behind a pointer and is shared by copies of the kind.
// That pointer must be set, as textKinds() does. Changes to strong or weak after the first call
// have no effect.
bool TextKind::matches(const PatternSubject& text) const
{
    Patterns& patterns = *m_patterns;
    if (!patterns.compiled) {
        // An earlier call may have been cut short by a PatternError with part of the list filled.
        // Starting empty keeps a word from being listed twice, which would let it count as two
        // different words.
        patterns.weak.clear();
        if (!strong.isEmpty()) patterns.anyStrong = &ecmaPattern(kindAnyOf(strong), Letters::anyCase);
        if (!weak.isEmpty()) patterns.anyWeak = &ecmaPattern(kindAnyOf(weak), Letters::anyCase);
        for (const QString& word : weak) patterns.weak.append(&ecmaPattern(kindPatternOf(word), Letters::anyCase));
        // Set last, so that a pattern that throws leaves the set unfinished and the next call
        // tries again.
        patterns.compiled = true;
    }
    if (patterns.anyStrong && text.found(*patterns.anyStrong)) return true;
    // A weak word can be found alone only where the alternation of them finds something, so one
    // search dismisses a text that has none. A kind without weak words ends here too.
    if (!patterns.anyWeak || !text.found(*patterns.anyWeak)) return false;
    int count = 0;
    for (const QRegularExpression* word : std::as_const(patterns.weak)) {
        // The count rises only when the word is found, and the search stops at the second. "The
        // doctor is at the clinic" counts "clinic" as one and "doctor" as two.
        if (text.found(*word) && ++count == 2) return true;
    }
    return false;
}

// The list is built on the first call and kept until the program ends, so pointers to its
// elements, such as those textKindOf() returns, stay valid.
const QList<TextKind>& textKinds()
{
    static const QList<TextKind> kinds = [] {
        auto kind = [](const char* id, const char* title, const char* noun, const LucideIcon& icon,
                       const char* description, std::span<const char16_t* const> strong,
                       std::span<const char16_t* const> weak, bool hidden, bool notWhenSpam) {
            TextKind made;
            made.id = QString::fromLatin1(id);
            made.title = QString::fromUtf8(title);
            made.noun = QString::fromUtf8(noun);
            // Only the address is kept, so the icon passed in must outlive the list; a temporary
            // would leave it dangling.
            made.icon = &icon;
            made.description = QString::fromUtf8(description);
            made.strong = kindFragments(strong);
            made.weak = kindFragments(weak);
            made.hiddenByDefault = hidden;
            made.notWhenSpam = notWhenSpam;
            // Each kind gets its own empty pattern set here. Building the list compiles nothing,
            // so a bad fragment shows up at the first match rather than here.
            made.m_patterns = std::make_shared<TextKind::Patterns>();
            return made;
        };
        // The order decides which kind wins when several match, so a new kind has to be placed
        // with its overlaps in mind. The two flags that end each entry are hiddenByDefault and
        // notWhenSpam, in that order.
        return QList<TextKind>{
            kind("debt", "Debt collectors", "a debt collector", icons::circleDollarSign,
                 "Collection agencies: an attempt to collect a debt, an account in collections, settling a balance.",
                 kDebtStrong, kDebtWeak, true, true),
            kind("political", "Political", "political", icons::landmark,
                 "Campaigns, candidates and causes: a vote, a ballot, a donation, \"paid for by\".",
                 kPoliticalStrong, kPoliticalWeak, true, false),
            kind("sales", "Sales & solicitors", "sales", icons::megaphone,
                 "Door-to-door and other selling: tree trimming, gutters, roofs, solar, \"we buy houses\", offers "
                 "and promo codes.",
                 kSalesStrong, kSalesWeak, true, false),
            kind("scams", "Likely scams", "a likely scam", icons::triangleAlert,
                 "Wrong-number openers, strangers who are single, job offers out of nowhere, a club that wants you.",
                 kScamsStrong, {}, true, false),
            kind("reminders", "Payment reminders", "a payment reminder", icons::receipt,
                 "Bills and payments: an amount due, a due date, autopay, a statement that is ready.",
                 kRemindersStrong, kRemindersWeak, false, true),
            kind("food", "Food delivery", "a food delivery", icons::utensils,
                 "Takeout and groceries: DoorDash, Uber Eats, Grubhub, Instacart, a driver or Dasher on the way, "
                 "your food is here.",
                 kFoodStrong, kFoodWeak, false, true),
            kind("deliveries", "Deliveries & tracking", "a delivery", icons::package,
                 "Orders and parcels: shipped, out for delivery, delivered, a tracking number.",
                 kDeliveriesStrong, kDeliveriesWeak, false, true),
            kind("appointments", "Appointments", "an appointment", icons::calendarCheck,
                 "Bookings and reminders: an appointment, a reservation, \"reply C to confirm\".",
                 kAppointmentsStrong, kAppointmentsWeak, false, true),
            kind("notices", "Notifications & receipts", "a notification", icons::bell,
                 "Receipts, sign-in and security alerts, subscribed and unsubscribed, surveys, balances, documents "
                 "ready.",
                 kNoticesStrong, kNoticesWeak, false, true),
        };
    }();
    return kinds;
}

const TextKind* textKindOf(const MessageFacts& facts)
{
    // A message whose direction is not known is treated as incoming and goes on to be sorted.
    if (facts.contact || facts.outgoing.value_or(false)) return nullptr;
    // White space alone counts as empty, by the same definition of a space that the patterns use.
    if (ecmaTrimmed(facts.text).isEmpty()) return nullptr;
    const PatternSubject text(facts.text);
    // Stays empty until a matching kind needs the verdict, then holds it for the rest of the loop.
    std::optional<bool> spam;
    for (const TextKind& kind : textKinds()) {
        if (!kind.matches(text)) continue;
        if (!kind.notWhenSpam) return &kind;
        if (!spam) spam = judgeSpam(facts).holds();
        // A spam text is passed on rather than dropped. If it matches both debt and sales, debt
        // steps aside and sales, which does not ask about spam, takes it; if it matches only
        // reminders and notices, it ends with no kind.
        if (!*spam) return &kind;
    }
    return nullptr;
}

}  // namespace velan
