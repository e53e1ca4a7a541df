/*
 * Works out who a text is from, and finds the glyph drawn for a brand. companyIn searches for the
 * names, aliases and web domains of a fixed table and keeps the earliest mention, while
 * senderNameIn tries a sequence of phrase patterns and tidies what they capture. The table, its
 * patterns and the glyph indexes are built on first use and then kept, and pointers into the table
 * are handed out, so it must not change afterwards. Glyph data that fails to parse is remembered,
 * so that it is not tried again.
 */
#include "plugins/company_table.h"

#include "plugins/brands/brand_glyphs.h"
#include "plugins/plugins_log.h"
#include "plugins/text_patterns.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>

namespace velan {

namespace {

// The order of the rows matters: productDomain reads the first one, names of equal length keep the
// table's order in companyWays, and a web address goes to the first row whose domain fits.
QList<Company> makeCompanies()
{
    // Domains must be written in lower case, because companyIn lowers the host it finds and then
    // compares it exactly. An alias that starts with "=" loses that sign in companyWays and is
    // matched in its written case.
    auto row = [](const char* name, const char* domain, quint32 colour, QStringList aliases = {}) {
        return Company{QString::fromUtf8(name), QString::fromLatin1(domain), colour, std::move(aliases)};
    };
    return {
        row("Velan Zududaviv", "zududaviv.net", 0x000000, {"zududaviv.net"}),
        row("Coinbase", "coinbase.com", 0x0052ff),
        row("Discover", "discover.com", 0xff6000, {"Discover Card", "Discover Bank"}),
        row("Chase", "chase.com", 0x117aca, {"JPMorgan Chase"}),
        row("Bank of America", "bankofamerica.com", 0xe31837, {"BofA", "=BOA"}),
        row("Wells Fargo", "wellsfargo.com", 0xd71e28),
        row("Capital One", "capitalone.com", 0x004879, {"CapitalOne"}),
        row("American Express", "americanexpress.com", 0x006fcf, {"Amex", "=AMEX"}),
        row("Citi", "citi.com", 0x003b70, {"Citibank", "Citi Cards"}),
        row("U.S. Bank", "usbank.com", 0x0c2074, {"US Bank", "USBank"}),
        row("PNC", "pnc.com", 0xf58025, {"=PNC", "PNC Bank"}),
        row("TD Bank", "td.com", 0x008a00),
        row("Truist", "truist.com", 0x2e1a47),
        row("Navy Federal", "navyfederal.org", 0x003366, {"=NFCU", "Navy Federal Credit Union"}),
        row("USAA", "usaa.com", 0x003a63, {"=USAA"}),
        row("Ally", "ally.com", 0x650360, {"Ally Bank"}),
        row("Chime", "chime.com", 0x1ec677),
        row("SoFi", "sofi.com", 0x00a2c7),
        row("Charles Schwab", "schwab.com", 0x00a0df, {"Schwab"}),
        row("Fidelity", "fidelity.com", 0x368727, {"Fidelity Investments"}),
        row("Vanguard", "vanguard.com", 0x96151d),
        row("Robinhood", "robinhood.com", 0x00c805),
        row("E*TRADE", "etrade.com", 0x6633cc, {"ETRADE", "E-Trade", "Etrade"}),
        row("Venmo", "venmo.com", 0x008cff),
        row("PayPal", "paypal.com", 0x003087),
        row("Cash App", "cash.app", 0x00d632, {"CashApp"}),
        row("Zelle", "zellepay.com", 0x6d1ed4),
        row("Stripe", "stripe.com", 0x635bff),
        row("Square", "squareup.com", 0x3e4348),
        row("Wise", "wise.com", 0x9fe870),
        row("Revolut", "revolut.com", 0x0075eb),
        row("Affirm", "affirm.com", 0x4a4af4),
        row("Klarna", "klarna.com", 0xffb3c7),
        row("Afterpay", "afterpay.com", 0xb2fce4),
        row("Binance", "binance.com", 0xf0b90b, {"Binance.US"}),
        row("Kraken", "kraken.com", 0x5741d9),
        row("Gemini", "gemini.com", 0x00dcfa),
        row("Crypto.com", "crypto.com", 0x002d74),
        row("Plaid", "plaid.com", 0x111111),
        row("Intuit", "intuit.com", 0x236cff, {"TurboTax", "QuickBooks", "Mint"}),
        row("Credit Karma", "creditkarma.com", 0x008600),
        row("Experian", "experian.com", 0x1d4f91),
        row("Google", "google.com", 0x4285f4, {"Gmail", "Google Voice", "Google Pay"}),
        row("YouTube", "youtube.com", 0xff0000),
        row("Apple", "apple.com", 0x000000, {"Apple ID", "Apple Account", "iCloud", "Apple Pay"}),
        row("Microsoft", "microsoft.com", 0x0078d4, {"Outlook", "Xbox", "Microsoft account"}),
        row("Amazon", "amazon.com", 0xff9900, {"=AWS", "Amazon Web Services", "Prime Video"}),
        row("Meta", "meta.com", 0x0866ff),
        row("Facebook", "facebook.com", 0x1877f2, {"=FB"}),
        row("Instagram", "instagram.com", 0xe4405f),
        row("WhatsApp", "whatsapp.com", 0x25d366),
        row("Messenger", "messenger.com", 0x0084ff),
        row("X", "x.com", 0x000000, {"=X", "Twitter"}),
        row("TikTok", "tiktok.com", 0x000000),
        row("Snapchat", "snapchat.com", 0xfffc00, {"Snap"}),
        row("Discord", "discord.com", 0x5865f2),
        row("Telegram", "telegram.org", 0x26a5e4),
        row("Signal", "signal.org", 0x3a76f0),
        row("Reddit", "reddit.com", 0xff4500),
        row("LinkedIn", "linkedin.com", 0x0a66c2),
        row("Pinterest", "pinterest.com", 0xbd081c),
        row("Yahoo", "yahoo.com", 0x6001d2),
        row("Samsung", "samsung.com", 0x1428a0, {"Samsung account"}),
        row("Twitch", "twitch.tv", 0x9146ff),
        row("Steam", "steampowered.com", 0x171a21),
        row("Epic Games", "epicgames.com", 0x313131),
        row("PlayStation", "playstation.com", 0x003791, {"=PSN", "PlayStation Network"}),
        row("Nintendo", "nintendo.com", 0xe60012),
        row("Roblox", "roblox.com", 0x111111),
        row("Netflix", "netflix.com", 0xe50914),
        row("Spotify", "spotify.com", 0x1db954),
        row("Hulu", "hulu.com", 0x1ce783),
        row("Disney+", "disneyplus.com", 0x113ccf, {"Disney", "DisneyPlus"}),
        row("Ticketmaster", "ticketmaster.com", 0x026cdf),
        row("Tinder", "tinder.com", 0xff4458),
        row("Bumble", "bumble.com", 0xffc629),
        row("Hinge", "hinge.co", 0x111111),
        row("Duolingo", "duolingo.com", 0x58cc02),
        row("Uber", "uber.com", 0x000000, {"Uber Eats"}),
        row("Lyft", "lyft.com", 0xff00bf),
        row("DoorDash", "doordash.com", 0xff3008),
        row("Grubhub", "grubhub.com", 0xf63440),
        row("Instacart", "instacart.com", 0x43b02a),
        row("Airbnb", "airbnb.com", 0xff5a5f),
        row("Booking.com", "booking.com", 0x003580),
        row("Walmart", "walmart.com", 0x0071ce),
        row("Target", "target.com", 0xcc0000),
        row("Costco", "costco.com", 0xe31837),
        row("eBay", "ebay.com", 0xe53238),
        row("Etsy", "etsy.com", 0xf1641e),
        row("Shopify", "shopify.com", 0x7ab55c, {"Shop Pay"}),
        row("Best Buy", "bestbuy.com", 0x0046be),
        row("Home Depot", "homedepot.com", 0xf96302, {"The Home Depot"}),
        row("UPS", "ups.com", 0x351c15, {"=UPS"}),
        row("FedEx", "fedex.com", 0x4d148c),
        row("USPS", "usps.com", 0x333366, {"=USPS"}),
        row("CVS", "cvs.com", 0xcc0000, {"=CVS", "CVS Pharmacy"}),
        row("Walgreens", "walgreens.com", 0xe31837),
        row("Verizon", "verizon.com", 0xcd040b),
        row("AT&T", "att.com", 0x00a8e0, {"=ATT"}),
        row("T-Mobile", "t-mobile.com", 0xe20074, {"TMobile"}),
        row("Xfinity", "xfinity.com", 0x6138f5, {"Comcast"}),
        row("GitHub", "github.com", 0x181717),
        row("GitLab", "gitlab.com", 0xfc6d26),
        row("Slack", "slack.com", 0x4a154b),
        row("Zoom", "zoom.us", 0x0b5cff),
        row("Dropbox", "dropbox.com", 0x0061ff),
        row("Notion", "notion.so", 0x111111),
        row("Atlassian", "atlassian.com", 0x0052cc, {"Jira", "Trello"}),
        row("Adobe", "adobe.com", 0xfa0f00),
        row("Salesforce", "salesforce.com", 0x00a1e0),
        row("OpenAI", "openai.com", 0x111111, {"ChatGPT"}),
        row("Anthropic", "anthropic.com", 0xd97757, {"Claude"}),
        row("Twilio", "twilio.com", 0xf22f46, {"Authy"}),
        row("Okta", "okta.com", 0x007dc1),
        row("Duo", "duo.com", 0x6bbf4e, {"Duo Security"}),
        row("DocuSign", "docusign.com", 0x4c00ff, {"Docusign"}),
        row("Gusto", "gusto.com", 0xf45d48),
        row("ADP", "adp.com", 0xd0271d, {"=ADP"}),
        row("Workday", "workday.com", 0x0875e1),
        row("Proton", "proton.me", 0x6d4aff, {"Proton Mail", "ProtonMail"}),
        row("ID.me", "id.me", 0x2e8540),
        row("Login.gov", "login.gov", 0x112e51),
    };
}

// Entries must be in lower case, since isSenderStopWord looks for an exact entry and namingResult
// lowers each word before asking. The words are stripped only from the two ends of a name, so one
// in the middle stays.
const char* const kCompanyStopWords[] = {
    "your", "the", "this", "that", "use", "code", "verification", "verify", "security", "secure",
    "login", "log", "sign", "one", "time", "one-time", "account", "hi", "hello", "dear",
    "otp", "pin", "passcode", "password", "reminder", "alert", "notice", "important", "urgent", "message",
    "msg", "text", "do", "never", "please", "enter", "it", "if", "we", "you",
    "for", "to", "new", "temporary", "authentication", "confirmation", "access", "reply", "stop", "help",
    "thanks", "thank", "welcome", "here", "requested", "free", "a", "an", "my", "no",
    "not", "id", "two-factor", "2fa", "mobile", "phone", "single-use", "single", "unique", "personal",
    "identification", "number", "expires", "valid", "don't", "dont",
};

// One way of naming a company: its name or one of its aliases.
struct CompanyWay {
    // Points into the static table behind companies(), which owns the row.
    const Company* company;
    // True for an alias written with "="; companyIn then skips its check of the first letter, as
    // the pattern has already fixed the case.
    bool exactCase;
    // Held without the "=", so its size is the true length used for sorting and it can be compared
    // with the matched text.
    QString text;
    // Not owned. The list of ways lasts until the program ends, so it relies on the pattern behind
    // the reference from ecmaPattern lasting as long.
    const QRegularExpression* pattern;
};

// Puts a backslash before ASCII signs so that a name is matched literally: the star in "E*TRADE"
// would otherwise repeat the E. Letters and digits must stay bare, because a backslash gives some
// of them a special meaning; blanks and characters from 0x80 up pass unchanged.
QString escapedForPattern(const QString& text)
{
    QString escaped;
    for (QChar c : text) {
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != u' ') escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

const QList<CompanyWay>& companyWays()
{
    static const QList<CompanyWay> ways = [] {
        QList<CompanyWay> all;
        auto add = [&](const Company& company, QString text) {
            const bool exact = text.startsWith(u'=');
            if (exact) text.remove(0, 1);
            // The look-arounds refuse an ASCII letter or digit on either side, so "Chase" is not
            // found inside "purchased". A plain word boundary would not do, as there is none
            // between the plus of "Disney+" and a blank after it.
            const QString source = QStringLiteral("(?<![A-Za-z0-9])") + escapedForPattern(text)
                + QStringLiteral("(?![A-Za-z0-9])");
            all.append({&company, exact, text, &ecmaPattern(source, exact ? Letters::exact : Letters::anyCase)});
        };
        for (const Company& company : companies()) {
            add(company, company.name);
            for (const QString& alias : company.aliases) add(company, alias);
        }
        // Longest first, with table order kept among equals. companyIn lets the first offer stand
        // when start and length are both equal, so a stable order keeps its answer fixed.
        std::stable_sort(all.begin(), all.end(),
                         [](const CompanyWay& a, const CompanyWay& b) { return a.text.size() > b.text.size(); });
        return all;
    }();
    return ways;
}

const QRegularExpression& companyAddress()
{
    static const QRegularExpression& pattern = ecmaPattern(
        QStringLiteral("(?:https?://|@|(?<![A-Za-z0-9.@-]))((?:[a-z0-9-]+\\.)+[a-z]{2,})(?![A-Za-z0-9-])"),
        Letters::anyCase);
    return pattern;
}

// The capitalised name of up to four words that the namings share.
const QString kNamingName = QStringLiteral("[A-Z][A-Za-z0-9&.'+-]*(?: (?:[A-Z][A-Za-z0-9&.'+-]*|&|of|and)){0,3}");
// The spellings are listed one by one because senderNamings compiles with exact letter case, which
// the capital at the start of a name depends on.
const QString kNamingCodeWord = QStringLiteral("(?:code|passcode|password|PIN|pin|OTP|otp|Code|CODE)");

// The order is the priority, as senderNameIn takes the first pattern whose capture survives
// namingResult. Each pattern must hold the name in group 1, and the signature pattern must stay
// last, because senderNameIn recognises it by its position.
const QList<const QRegularExpression*>& senderNamings()
{
    static const QList<const QRegularExpression*> namings = [] {
        // In order, these catch "[Acme] 1234", "Acme: 1234", "Your Acme verification code", "code
        // for Acme", "your Acme account" and a closing "- Acme". The first two are tied to the
        // start of the text and the last one to its end.
        const QString sources[] = {
            QStringLiteral("^\\s*(?:<#>\\s*)?\\[([^\\]\\n]{2,30})\\]"),
            QStringLiteral("^\\s*(?:<#>\\s*)?(") + kNamingName + QStringLiteral(")\\s*[:|\\u2013\\u2014-]\\s"),
            QStringLiteral("\\b[Yy]our (") + kNamingName + QStringLiteral(") (?:[a-z-]+ ){0,3}") + kNamingCodeWord
                + QStringLiteral("\\b"),
            QStringLiteral("\\b") + kNamingCodeWord + QStringLiteral(" (?:for|from) (?:your )?(") + kNamingName
                + QStringLiteral(")"),
            QStringLiteral("\\byour (") + kNamingName + QStringLiteral(") (?:account|login|sign-in|profile)\\b"),
            QStringLiteral("[\\u2013\\u2014-]\\s*(") + kNamingName + QStringLiteral(")\\.?\\s*$"),
        };
        QList<const QRegularExpression*> all;
        for (const QString& source : sources) all.append(&ecmaPattern(source, Letters::exact));
        return all;
    }();
    return namings;
}

// Must list the same dashes as the start of the last pattern in senderNamings; one missing here
// would never be tried by signatureNaming.
bool isNamingDash(QChar c)
{
    return c == u'-' || c == u'\u2013' || c == u'\u2014';
}

// Must accept the same characters as the class in kNamingName. The signature search uses it to
// pass over text where the pattern cannot match, so a character missing here would lose names that
// contain it.
bool isNamingNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'&'
        || u == u'.' || u == u'\'' || u == u'+' || u == u'-';
}

// Where the text's signature can start at the earliest: from there to the end it holds
// only name characters and blanks, with at most four places where blanks give way to
// something else (before the name and between its up to four words).
qsizetype signatureTail(const QString& text)
{
    qsizetype at = text.size();
    int starts = 0;
    while (at > 0) {
        const QChar c = text.at(at - 1);
        if (isEcmaSpace(c)) {
            // Going backwards, a blank with a non-blank after it is the start of a word, and a run
            // of blanks counts once. In "x - A B C D" the blanks before D, C, B and A make four
            // and the one before the dash is the fifth, so the walk ends on the dash and a
            // four-word name still fits. Blanks that end the text are not counted.
            if (at < text.size() && !isEcmaSpace(text.at(at)) && ++starts > 4) break;
        } else if (!isNamingNameChar(c)) {
            break;
        }
        --at;
    }
    return at;
}

// The signature naming (a dash and a name that ends the text), tried at each dash in
// turn. Only dashes just before the text's tail, and followed by a capital, can start
// it, so only they cost a try of the pattern: a long text of dashes and words stays one
// pass. When a try fails after the name's first word, no dash inside that word can
// do better (its name would be a tail of the same word with the same words after
// it), so the search goes on from the word's last character.
QRegularExpressionMatch signatureNaming(const PatternSubject& subject, const QRegularExpression& pattern)
{
    const QString& text = subject.subject();
    // The walk ends just after a character that cannot be in a name, and that may be the long dash
    // that opens the signature, so the search starts one place earlier. The plain "-" is a name
    // character and already lies inside the tail.
    qsizetype at = std::max<qsizetype>(0, signatureTail(text) - 1);
    while (at < text.size()) {
        if (!isNamingDash(text.at(at))) {
            ++at;
            continue;
        }
        qsizetype word = at + 1;
        while (word < text.size() && isEcmaSpace(text.at(word))) ++word;
        if (word >= text.size() || text.at(word) < u'A' || text.at(word) > u'Z') {
            ++at;
            continue;
        }
        QRegularExpressionMatch match = subject.match(pattern, at, true);
        if (match.hasMatch()) return match;
        qsizetype end = word + 1;
        while (end < text.size() && isNamingNameChar(text.at(end))) ++end;
        // end - 1 is the word's last character. It is not skipped, because it may itself be a dash
        // with other words after it. The step is at least one, so the loop moves on.
        at = std::max(at + 1, end - 1);
    }
    // A default match reports no match, so senderNameIn treats it like any other failed pattern.
    return {};
}

// Turns a captured phrase into a name, or into nothing. Stop words go first from the end and then
// from the front, so "New Acme Alert" becomes "Acme", while "Security Code" loses both its words
// and gives none.
std::optional<QString> namingResult(const QString& found)
{
    QStringList words = ecmaTrimmed(found).split(u' ');
    while (!words.isEmpty() && isSenderStopWord(words.back().toLower())) words.removeLast();
    while (!words.isEmpty() && isSenderStopWord(words.front().toLower())) words.removeFirst();
    QString name = words.join(u' ');
    // Patterns let these signs into a name, so the full stop of a sentence can be caught with it:
    // "Acme Inc." becomes "Acme Inc".
    auto isTrailingSign = [](QChar c) { return c == u'.' || c == u'\'' || c == u'&' || c == u'+' || c == u'-'; };
    while (!name.isEmpty() && isTrailingSign(name.back())) name.chop(1);
    // The bracket pattern captures nearly anything, so without this check "[123456]" would give
    // its digits as a name. Only ASCII letters count.
    const bool hasLetter = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
    if (name.size() < 2 || name.size() > 30 || !hasLetter) return std::nullopt;
    return name;
}

}  // namespace

const QList<Company>& companies()
{
    // Built once and const, so the Company pointers held by companyWays and returned by companyIn
    // stay valid until the program ends.
    static const QList<Company> table = makeCompanies();
    return table;
}

const QString& productDomain()
{
    return companies().front().domain;
}

const QStringList& senderStopWords()
{
    static const QStringList words = [] {
        QStringList all;
        for (const char* word : kCompanyStopWords) all.append(QString::fromLatin1(word));
        return all;
    }();
    return words;
}

bool isSenderStopWord(const QString& lowerCaseWord)
{
    // A set made once from the list, as namingResult asks about several words for each name.
    static const QSet<QString> words(senderStopWords().cbegin(), senderStopWords().cend());
    return words.contains(lowerCaseWord);
}

const Company* companyIn(const QString& text)
{
    const PatternSubject subject(text);
    const Company* best = nullptr;
    // One past the last place where a match can start, so the first offer wins, even in an empty
    // text.
    qsizetype bestStart = text.size() + 1;
    qsizetype bestLength = 0;
    auto offer = [&](const Company* company, qsizetype start, qsizetype length) {
        // In "Uber Eats" both "Uber" and "Uber Eats" start at 0, and the length 9 beats 4. A name
        // further on loses to an earlier one however long it is.
        if (start < bestStart || (start == bestStart && length > bestLength)) {
            best = company;
            bestStart = start;
            bestLength = length;
        }
    };

    for (const CompanyWay& way : companyWays()) {
        qsizetype from = 0;
        // Each way makes at most one offer, its first acceptable occurrence, since a later one
        // starts further on and could not beat it.
        while (from <= text.size()) {
            const QRegularExpressionMatch match = subject.match(*way.pattern, from);
            if (!match.hasMatch()) break;
            const qsizetype start = match.capturedStart();
            // So "on target" does not name Target. "eBay" passes in spite of its small first
            // letter because it is spelled as in the table, "EBAY" passes by its capital, and
            // "ebay" does not pass as a name.
            const QChar first = text.at(start);
            // A name found with a lower-case first letter counts only as written in the table.
            if (way.exactCase || first.toUpper() == first || match.capturedView() == way.text) {
                offer(way.company, start, match.capturedLength());
                break;
            }
            // Goes on behind a rejected hit. The other arm steps over an empty match, which would
            // otherwise be found again forever.
            from = match.capturedEnd() > start ? match.capturedEnd() : start + 1;
        }
    }

    // Addresses compete with names through the same offer, so a link at the start of a text beats
    // a name further on, and the reverse.
    qsizetype from = 0;
    while (from <= text.size()) {
        const QRegularExpressionMatch match = subject.match(companyAddress(), from);
        if (!match.hasMatch()) break;
        const QString host = match.captured(1).toLower();
        for (const Company& company : companies()) {
            // The added dot keeps whole labels together: "netflix.com" ends with "x.com" but not
            // with ".x.com", so it is not taken for X, while "login.chase.com" does fit
            // "chase.com".
            if (host == company.domain || host.endsWith(u'.' + company.domain)) {
                offer(&company, match.capturedStart(), match.capturedLength());
                break;
            }
        }
        from = match.capturedEnd() > match.capturedStart() ? match.capturedEnd() : match.capturedStart() + 1;
    }
    return best;
}

std::optional<QString> senderNameIn(const QString& text)
{
    const PatternSubject subject(text);
    const QList<const QRegularExpression*>& namings = senderNamings();
    for (qsizetype i = 0; i < namings.size(); ++i) {
        // Only the last pattern goes through signatureNaming, which limits where it is tried; the
        // others are searched for in the usual way.
        const QRegularExpressionMatch match =
            i == namings.size() - 1 ? signatureNaming(subject, *namings[i]) : subject.match(*namings[i]);
        if (!match.hasMatch()) continue;
        // A capture that is tidied away does not end the search. In "Your Login code for Acme" the
        // third pattern captures only the stop word "Login", and the fourth then finds "Acme".
        if (std::optional<QString> name = namingResult(subject.captured(match, 1))) return name;
    }
    return std::nullopt;
}

namespace {

// A generated glyph table by its key.
template <typename Glyph>
QHash<QString, QString> companyGlyphIndex(std::span<const Glyph> table, const char* Glyph::*key)
{
    // The member pointer chooses the field used as the key, so one builder serves both glyph
    // types. Should a key occur twice, the later row replaces the earlier one.
    QHash<QString, QString> all;
    for (const Glyph& glyph : table) all.insert(QString::fromLatin1(glyph.*key), QString::fromLatin1(glyph.path));
    return all;
}

std::optional<QString> companyGlyphOf(const QHash<QString, QString>& index, const QString& key)
{
    const auto found = index.constFind(key);
    if (found == index.constEnd()) return std::nullopt;
    return *found;
}

}  // namespace

std::optional<QString> brandGlyph(const QString& domain)
{
    // The lookup is exact, so callers pass a domain as the table writes it, as codeLook does with
    // company->domain, and not a host taken from a text.
    static const QHash<QString, QString> glyphs = companyGlyphIndex(brands::glyphs, &brands::BrandGlyph::domain);
    return companyGlyphOf(glyphs, domain);
}

std::optional<QString> serviceGlyph(const QString& serviceId)
{
    static const QHash<QString, QString> glyphs =
        companyGlyphIndex(brands::serviceGlyphs, &brands::ServiceGlyph::service);
    return companyGlyphOf(glyphs, serviceId);
}

SharedPath brandGlyphPath(const QString& data)
{
    // Keeps the data of each glyph that failed until the program ends, so a bad one is parsed and
    // logged once. The set has no lock, so calls must stay on one thread.
    static QSet<QString> refused;
    // Empty data gives null without a warning, as does data that has already been refused.
    if (data.isEmpty() || refused.contains(data)) return nullptr;
    try {
        return svgPath(data);
    } catch (const SvgFormatError& error) {
        refused.insert(data);
        qCWarning(lcPlugins).noquote() << "a brand glyph does not parse:" << error.text().left(120);
        return nullptr;
    }
}

QStringList brandGlyphDomains()
{
    QStringList domains;
    for (const brands::BrandGlyph& glyph : brands::glyphs) domains.append(QString::fromLatin1(glyph.domain));
    return domains;
}

}  // namespace velan
