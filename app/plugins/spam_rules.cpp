/*
 * Holds a table of regular expressions and judges a text and its senders against it. The table and
 * its compiled patterns are built once, on first use, and are tied together by index, so both keep
 * the same order and length. judgeSpam runs the table over the text and the senders, gathers
 * pointers to the rules that match and sets how many are needed. The verdict then decides by
 * comparing the two numbers, and a caller can ask it for the reasons.
 */
#include "plugins/spam_rules.h"

#include "plugins/plugin_facts.h"
#include "plugins/sign_in_code.h"
#include "plugins/text_patterns.h"

#include <algorithm>

namespace velan {

namespace {

QList<SpamRule> makeSpamRules()
{
    // A null pattern leaves its optional empty, which means the rule doesn't look at that side at
    // all; an empty pattern would instead match everything.
    auto rule = [](const char* id, const char* title, const char* noun, const char* explanation,
                   const char16_t* textPattern, const char16_t* senderPattern) {
        SpamRule made{QString::fromLatin1(id), QString::fromUtf8(title), QString::fromUtf8(noun),
                      QString::fromUtf8(explanation), std::nullopt, std::nullopt};
        if (textPattern) made.textPattern = QString::fromUtf16(textPattern);
        if (senderPattern) made.senderPattern = QString::fromUtf16(senderPattern);
        return made;
    };
    return {
        rule("link", "A link", "a link", "The text has a web address in it.",
             uR"x((?:https?://|www\.)[^\s]+|(?<![@\w.-])[a-z0-9-]{2,}\.(?:com|net|org|info|biz|xyz|top|click|link|online|site|shop|store|vip|icu|buzz|club|win|live|ly|cc|co|io|me|app)(?:/[^\s]*)?(?![\w-]|\.[a-z]))x",
             nullptr),
        rule("email", "Sent from an email address", "sent from an email address",
             "It came from an email address, not a phone number.", nullptr, u"@"),
        rule("prize", "Prize wording", "prize wording",
             "It says you have won or been selected, or have a prize or a gift card to claim.",
             uR"x((?<![a-z0-9])(?:you(?:['’]ve| have)? won|winner|prize|lottery|jackpot|gift ?cards?|free gift|congratulations|been selected|claim (?:your|now|it|here))(?![a-z0-9]))x",
             nullptr),
        rule("pressure", "Pressure to act", "pressure to act",
             "It says something is urgent, suspended, locked, unpaid or about to expire, or asks you to verify or "
             "confirm an account.",
             uR"x((?<![a-z0-9])(?:urgent(?! care)|urgently|immediately|act now|final notice|last chance|expires? (?:today|tonight|soon)|within \d+ ?(?:hours|hrs|hour|h)|suspended|suspension|locked|restricted|deactivated|unusual activity|suspicious activity|(?:verify|confirm|update) your (?:account|identity|information|details|payment|billing)|unpaid|overdue|outstanding balance|late fees?|pay now)(?![a-z0-9]))x",
             nullptr),
        rule("money", "A money offer", "a money offer",
             "It offers a loan, an investment, easy earnings or a refund that is waiting.",
             uR"x((?<![a-z0-9])(?:loans?|pre-?approved|debt relief|crypto|bitcoin|investments?|investing|earn \$?\d[\d,]*|\$\d[\d,]* (?:a|per|each|every) (?:day|week)|work from home|cash prize|refund (?:is |of \S+ is )?(?:pending|waiting|available|ready)|tax refund)(?![a-z0-9]))x",
             nullptr),
        rule("delivery", "A delivery problem", "a delivery problem",
             "It says a package could not be delivered, is held, or needs an address or a fee.",
             uR"x((?<![a-z0-9])(?:(?:package|parcel|shipment|delivery)(?![a-z0-9]).{0,60}(?<![a-z0-9])(?:undeliverable|failed|on hold|held|rescheduled?|incomplete|incorrect|customs fees?|redelivery)|(?:could ?n[o'’]t|can ?not|can['’]t|unable to|failed to) (?:be )?deliver(?:ed)?)(?![a-z0-9]))x",
             nullptr),
        rule("job", "A job offer out of nowhere", "a job offer",
             "A remote or part-time job, a recruiter who found your résumé, easy money an hour a day.",
             uR"x((?<![a-z0-9])(?:part-?time (?:remote |online )?(?:job|jobs|work|position|positions|opportunity|assistants?)|remote (?:online )?(?:job|work|position|opportunity)|recruit(?:er|ing|ment)|online partners|(?:resume|résumé) (?:has|have) been recommended|earn \$?\d{2,}[\d,]*(?:\s*[-–]\s*\$?\d+)?\s*(?:usd|dollars|a day|per day|daily))(?![a-z0-9]))x",
             nullptr),
        rule("abroad", "From a number abroad", "from a number abroad", "The number is outside North America.",
             nullptr, uR"x(^\+(?!1)\d)x"),
        rule("hidden", "Hidden characters", "hidden characters",
             "The text has invisible characters in it, or letters from other alphabets standing in for ours, to "
             "slip past filters.",
             uR"x([\u200b\u200c\u200d\u2060\ufeff]|[\u0391-\u03c9\u0400-\u04ff\u13a0-\u13ff\ua640-\ua69f](?=[a-z])|(?<=[a-z])[\u0391-\u03c9\u0400-\u04ff\u13a0-\u13ff])x",
             nullptr),
        rule("lonely", "Lonely-hearts bait", "lonely-hearts bait",
             "Lonely nights, local singles, premium connections, discreet company.",
             uR"x((?<![a-z0-9])(?:lonely|hotties|singles near|local (?:girls|women|singles)|meet ?up tonight|instant meetup|premium connections|exclusive circle|discreet|companionship|distinguished gentlemen|social engagement services)(?![a-z0-9]))x",
             nullptr),
    };
}

// The compiled form of the rule at the same index; null where the rule has no pattern for that
// side. The expressions are borrowed from ecmaPattern and must outlive this list.
struct SpamRulePatterns {
    const QRegularExpression* text = nullptr;
    const QRegularExpression* sender = nullptr;
};

const QList<SpamRulePatterns>& spamRulePatterns()
{
    static const QList<SpamRulePatterns> patterns = [] {
        QList<SpamRulePatterns> all;
        for (const SpamRule& rule : spamRules()) {
            SpamRulePatterns compiled;
            // Both sides ignore case, which the patterns count on: their Latin letters are written
            // in lower case only.
            if (rule.textPattern) compiled.text = &ecmaPattern(*rule.textPattern, Letters::anyCase);
            if (rule.senderPattern) compiled.sender = &ecmaPattern(*rule.senderPattern, Letters::anyCase);
            all.append(compiled);
        }
        return all;
    }();
    return patterns;
}

}  // namespace

// "227-66" gives five digits and passes. A plus sign or a letter fails at once, so "+22766" is no
// short code, and neither is an empty sender, with no digits.
bool isShortCode(const QString& sender)
{
    int digits = 0;
    for (QChar c : sender) {
        if (isEcmaSpace(c) || c == u'-') continue;
        if (c < u'0' || c > u'9') return false;
        ++digits;
    }
    return digits >= 4 && digits <= 6;
}

const QList<SpamRule>& spamRules()
{
    // Verdicts keep pointers into this list, so it must stay constant and live as long as the
    // program.
    static const QList<SpamRule> rules = makeSpamRules();
    return rules;
}

QString SpamVerdict::why() const
{
    // Names the matches even when they are too few for holds(), and gives an empty string when
    // there are none.
    QStringList nouns;
    for (const SpamRule* rule : matched) nouns.append(rule->noun);
    return nouns.join(QStringLiteral(", "));
}

SpamVerdict judgeSpam(const MessageFacts& facts)
{
    return judgeSpam(facts.senders, facts.text);
}

SpamVerdict judgeSpam(const QStringList& senders, const QString& text)
{
    const PatternSubject subject(text);
    QList<PatternSubject> senderSubjects;
    for (const QString& sender : senders) senderSubjects.append(PatternSubject(sender));

    SpamVerdict verdict;
    const QList<SpamRule>& rules = spamRules();
    const QList<SpamRulePatterns>& patterns = spamRulePatterns();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // The senders are tried only when the text didn't match, so a rule counts once however
        // many ways or senders meet it.
        bool found = patterns[i].text && subject.found(*patterns[i].text);
        if (!found && patterns[i].sender) {
            found = std::any_of(senderSubjects.cbegin(), senderSubjects.cend(),
                                [&](const PatternSubject& sender) { return sender.found(*patterns[i].sender); });
        }
        if (found) verdict.matched.append(&rules[i]);
    }
    // The raises add up: a sign-in code from a short code needs four signs instead of two. Several
    // short codes among the senders still raise it by one.
    if (signInCode(text)) ++verdict.threshold;
    if (std::any_of(senders.cbegin(), senders.cend(), isShortCode)) ++verdict.threshold;
    return verdict;
}

}  // namespace velan
