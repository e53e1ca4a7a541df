#pragma once
// The plugins' text patterns are written in the ECMAScript dialect (no Unicode
// mode, fixed-length look-behind) and run on QRegularExpression (PCRE2 with its
// JIT). `ecmaPattern` translates a pattern once and keeps the compiled form for
// the life of the process; `PatternSubject` prepares a text so that PCRE2 reads
// it as ECMAScript does.
//
// How each ECMAScript construct the plugins use maps to PCRE2:
//
// - Literals, `(?:…)`, `(…)`, `|`, `?`, `*`, `+`, `{n}`, `{n,}`, `{n,m}` and their
//   lazy forms, `(?=…)`, `(?!…)`: the same syntax and meaning.
// - Look-behind `(?<=…)`, `(?<!…)`: the same syntax. Both dialects as used here need
//   a fixed length in each branch; PCRE2 refuses anything else when compiling.
// - `^`: the same (never multi-line). `$`: `\z`, because PCRE2's `$` also matches
//   before a final line feed and ECMAScript's only at the very end.
// - `.`: `[^\n\r\x{2028}\x{2029}]`, the four line terminators of ECMAScript (PCRE2's
//   dot refuses only the line feed).
// - `\s`: the class of ECMAScript white space and line terminators (tab, line feed,
//   vertical tab, form feed, carriage return, space, U+00A0, U+1680, U+2000–U+200A,
//   U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF); PCRE2's `\s` without Unicode
//   properties knows only the ASCII six. `\S` and `[^\s…]` are the complement.
// - `\d`, `\D`, `\w`, `\W`, `\b`, `\B`: unchanged. Without Unicode properties PCRE2
//   reads them over ASCII alone, as ECMAScript does without the Unicode flag.
// - `\uXXXX` and `\xHH`: `\x{XXXX}`. Other escapes of signs (`\.`, `\$`, `\/`, `\]` …) are kept.
// - Ignoring case: PCRE2 in UTF mode also lets `k` match U+212A (Kelvin) and `s`
//   match U+017F (long s); ECMAScript without the Unicode flag never folds a
//   non-ASCII character onto an ASCII one. So a letter k or s becomes `(?-i:[kK])`
//   or `(?-i:[sS])`, a class that holds k or s (as a letter or in a range) becomes
//   `(?:(?!(?-i:[\x{212A}\x{17F}]))[…])`, and a negated one is widened by the two. Other
//   non-ASCII letters (é, the Greek, Cyrillic and Cherokee ranges) fold alike in
//   both, bar a few compatibility characters that fold differently.
// - Characters outside the Basic Multilingual Plane: ECMAScript without the Unicode
//   flag sees a surrogate pair as two characters, PCRE2 in UTF-16 mode as one, and
//   it refuses a lone surrogate outright. `PatternSubject` replaces every surrogate
//   by U+FFFD, which no pattern here names: the length and every offset stay the
//   same, `.{0,60}` counts UTF-16 units as ECMAScript does, and captures are read
//   back from the original text by offset.
//
// Some stored patterns backtrack badly on long texts under any backtracking
// engine; `ecmaPattern` compiles an equivalent form for those (see
// text_patterns.cpp), so that a text of 100,000 characters is judged in
// milliseconds.

#include "velan/error.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>

namespace velan {

// A pattern that does not translate or compile; the text names the pattern.
class PatternError : public Error {
public:
    using Error::Error;
};

enum class Letters { exact, anyCase };

// ECMAScript's white space and line terminators (what `\s` and `trim` take).
bool isEcmaSpace(QChar c);
QString ecmaTrimmed(const QString& text);

// The PCRE2 form of an ECMAScript pattern. Throws PatternError on a construct the
// translation does not know.
QString pcreFormOf(const QString& ecmaSource, Letters letters);

// The compiled pattern, made on first use and kept for the process (one per source
// and letter mode). Throws PatternError when it does not compile.
const QRegularExpression& ecmaPattern(const QString& ecmaSource, Letters letters);

// A text as the patterns see it: every surrogate stands as U+FFFD, so the length
// and offsets are the original's. Holds the original without a copy when it has
// no surrogates.
class PatternSubject {
public:
    explicit PatternSubject(const QString& text);

    const QString& original() const { return m_original; }
    const QString& subject() const { return m_subject; }

    // Whether the pattern is found anywhere.
    bool found(const QRegularExpression& pattern) const;
    // The first match at or after `from`, or anchored at `from`.
    QRegularExpressionMatch match(const QRegularExpression& pattern, qsizetype from = 0, bool anchored = false) const;
    // A capture of a match of this subject, taken from the original text.
    QString captured(const QRegularExpressionMatch& match, int group = 0) const;

private:
    QString m_original;
    QString m_subject;
};

}  // namespace velan
