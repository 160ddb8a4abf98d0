/*
 * Turns a message template with "{}" placeholders and a list of typed parameters into text.
 * format_with_dynamic_params picks the path by parameter count; vformat scans the template and
 * hands each placeholder to formatParameter, which parses the spec and sends the value to the
 * text, integer or floating-point routine, and these finish in pad. A template or spec that does
 * not fit ends in fail, which throws FormatError; formattedOrTemplate catches it and falls back to
 * the bare template. Nothing is kept between calls: the output budget lives in one vformat call.
 */
#include "json_common/logging/error_formatters.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace ErrorFormatters {
namespace {

// Widths and precisions come from message templates the workstation sends; bound them so a
// template can never ask for an allocation of gigabytes.
constexpr std::size_t MAX_WIDTH_OR_PRECISION = 4096;

// The width bound is per field, and a template may hold many fields or name one long parameter
// many times: a 40 kB template of "{:4096}" would make 20 MB, an error reply of 16 MiB about
// 8 GiB. So the fields of one template together may make at most 64 KiB more than its text
// parameters hold, and the whole text is at most the template, its text parameters and 64 KiB. A
// real message is a line or a few, each parameter shown once or twice and padded to a column at
// most: it stays far below that.
constexpr std::size_t MAX_FIELD_GROWTH = std::size_t{64} << 10;

// Number and bool parameters add nothing: with a 10-byte string and one integer the room is 65536
// + 10 = 65546 bytes.
std::size_t fieldRoom(std::span<const ErrorParameter> args) {
    std::size_t room = MAX_FIELD_GROWTH;
    for (const ErrorParameter& arg : args) {
        if (const std::string* text = std::get_if<std::string>(&arg)) room += text->size();
    }
    return room;
}

// Case changes of the presentation types and of the digits and letters of numbers, in ASCII: the C
// library's follow the locale, and under a Turkish one 'i' becomes a letter outside ASCII (or stays
// 'i' where the character set cannot hold it), so "inf" would not read "INF".
char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text is copied into the exception, so callers may pass the c_str() of a temporary string.
[[noreturn]] void fail(const char* what) {
    throw FormatError(std::string("format error: ") + what);
}

struct Spec {
    std::string fill = " ";
    char align = 0;  // '<', '>', '^' or 0
    char sign = 0;   // '+', '-', ' ' or 0
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    std::optional<std::size_t> precision;
    char type = 0;
};

// Reads the sequence length from the lead byte: 0xE2 gives 3. A stray continuation byte or an
// invalid lead counts as 1, so a caller that steps by this length always moves forward.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// Counts the bytes that are not continuation bytes, so the two bytes C3 A9 count once. Widths are
// measured this way, in code points and not in bytes.
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Leaves `i` on the first character that is not a digit and returns 0 when there was none.
// Checking the bound after each digit keeps `value` from overflowing, however long the digit run
// is.
std::size_t parseCount(std::string_view spec, std::size_t& i) {
    std::size_t value = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
        value = value * 10 + static_cast<std::size_t>(spec[i] - '0');
        if (value > MAX_WIDTH_OR_PRECISION) fail("width or precision too large");
        ++i;
    }
    return value;
}

// Takes the optional parts in their fixed order, and whatever is left over is an error. "*>+08.3f"
// gives fill '*', align '>', sign '+', the zero flag, width 8, precision 3 and type 'f'.
Spec parseSpec(std::string_view spec) {
    Spec s;
    std::size_t i = 0;
    if (!spec.empty()) {
        std::size_t len = utf8Length(static_cast<unsigned char>(spec[0]));
        // The fill is tried before a bare alignment because an alignment character may itself be
        // the fill: "<>5" fills with '<' and aligns right. The length test also covers a lead byte
        // that announces more bytes than the spec has.
        if (len < spec.size() && (spec[len] == '<' || spec[len] == '>' || spec[len] == '^')) {
            if (spec[0] == '{' || spec[0] == '}') fail("invalid fill character in format-spec");
            s.fill = std::string(spec.substr(0, len));
            s.align = spec[len];
            i = len + 1;
        } else if (spec[0] == '<' || spec[0] == '>' || spec[0] == '^') {
            s.align = spec[0];
            i = 1;
        }
    }
    if (i < spec.size() && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) s.sign = spec[i++];
    if (i < spec.size() && spec[i] == '#') s.alternate = true, ++i;
    // Must come before the width, or the 0 of "08" would be swallowed as a leading digit and the
    // flag lost.
    if (i < spec.size() && spec[i] == '0') s.zero = true, ++i;
    if (i < spec.size() && spec[i] == '{') fail("nested replacement fields are not supported in format-spec");
    s.width = parseCount(spec, i);
    if (i < spec.size() && spec[i] == '.') {
        ++i;
        // parseCount would return 0 for a missing number, and "." alone would then pass as
        // precision 0.
        if (i >= spec.size() || spec[i] < '0' || spec[i] > '9') fail("missing precision after '.' in format-spec");
        s.precision = parseCount(spec, i);
    }
    if (i < spec.size() && spec[i] == 'L') ++i;  // numbers never follow the host locale
    // Any byte is accepted as the type here; the routine for the value's kind rejects those it
    // does not know.
    if (i < spec.size()) s.type = spec[i++];
    if (i != spec.size()) fail("invalid format-spec");
    return s;
}

// Pads `body` to the width; `numeric` bodies honour the '0' flag by padding after sign and prefix.
std::string pad(std::string body, const Spec& s, char defaultAlign, std::size_t signAndPrefix = 0,
                bool zeroAllowed = false) {
    std::size_t len = codePoints(body);
    if (s.width <= len) return body;
    std::size_t missing = s.width - len;
    // An explicit alignment overrides the zero flag. For -5 with "05", the body is "-5", three are
    // missing, and inserting them at offset 1 gives "-0005".
    if (s.zero && zeroAllowed && s.align == 0) {
        body.insert(signAndPrefix, missing, '0');
        return body;
    }
    char align = s.align ? s.align : defaultAlign;
    // When centring, an odd remainder goes to the right: three missing characters become one
    // before and two after.
    std::size_t before = align == '<' ? 0 : align == '>' ? missing : missing / 2;
    std::string out;
    // A fill character may take several bytes, so the reserve multiplies by its byte size.
    out.reserve(body.size() + missing * s.fill.size());
    for (std::size_t k = 0; k < before; ++k) out += s.fill;
    out += body;
    for (std::size_t k = before; k < missing; ++k) out += s.fill;
    return out;
}

std::string formatText(std::string_view text, const Spec& s, const char* kind) {
    if (s.sign || s.alternate || s.zero)
        fail((std::string("format-spec contains invalid formatting options for '") + kind + "'").c_str());
    if (s.type != 0 && s.type != 's') fail((std::string("invalid presentation type for ") + kind).c_str());
    std::string body(text);
    if (s.precision) {
        std::size_t keep = 0, count = 0;
        // Precision counts code points, and stepping by whole sequences keeps a character from
        // being split. A sequence cut off at the end of the text can carry `keep` past the size,
        // hence the min below.
        while (keep < body.size() && count < *s.precision) {
            keep += utf8Length(static_cast<unsigned char>(body[keep]));
            ++count;
        }
        body.resize(std::min(keep, body.size()));
    }
    return pad(std::move(body), s, '<');
}

// Sign and magnitude come separately so that one routine serves both signed and unsigned values
// over their full 64-bit range.
std::string formatInteger(bool negative, std::uint64_t magnitude, const Spec& s, const char* kind) {
    if (s.precision) fail((std::string("format-spec contains invalid formatting options for '") + kind + "'").c_str());
    // A character is laid out like text, aligned left by default, and never reaches the base
    // handling below.
    if (s.type == 'c') {
        if (negative || magnitude > 127) fail("integer not representable as a character");
        if (s.sign || s.alternate || s.zero) fail("format-spec contains invalid formatting options for 'char'");
        return pad(std::string(1, static_cast<char>(magnitude)), s, '<');
    }
    int base = 10;
    std::string prefix;
    switch (s.type) {
        case 0:
        case 'd':
            break;
        case 'b':
            base = 2;
            prefix = "0b";
            break;
        case 'B':
            base = 2;
            prefix = "0B";
            break;
        case 'o':
            base = 8;
            // Zero in octal already reads "0", so it gets no second one: "{:#o}" makes "010" of 8
            // and "0" of 0.
            prefix = magnitude == 0 ? "" : "0";
            break;
        case 'x':
            base = 16;
            prefix = "0x";
            break;
        case 'X':
            base = 16;
            prefix = "0X";
            break;
        default:
            fail((std::string("invalid presentation type for ") + kind).c_str());
    }
    // The longest result is 64 binary digits, so the conversion fits; sign and prefix are added
    // outside this buffer.
    std::array<char, 80> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, base);
    std::string digits(buf.data(), end);
    if (s.type == 'X')
        for (auto& c : digits) c = asciiUpper(c);
    std::string head;
    if (negative)
        head = "-";
    else if (s.sign == '+')
        head = "+";
    else if (s.sign == ' ')
        head = " ";
    if (s.alternate) head += prefix;
    // Tells pad where the zeros go, behind sign and prefix: 255 with "#06x" has head "0x" and
    // digits "ff", and becomes "0x00ff".
    std::size_t headLen = head.size();
    return pad(head + digits, s, '>', headLen, true);
}

// In fixed form the largest double has 309 digits before the point; with a sign, the point and
// `precision` decimals it still fits in 400 + precision characters. The error code in `r` is not
// looked at, so a change to the size must keep this true.
std::string toChars(double v, std::chars_format fmt, std::optional<int> precision) {
    std::string buf(400 + static_cast<std::size_t>(precision.value_or(0)), '\0');
    auto r = precision ? std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, *precision)
                       : std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    return buf;
}

// Builds the digits for the chosen form first, then applies upper case, the point that '#'
// demands, the sign and the padding, in that order, because each step works on the text the one
// before it left.
std::string formatDouble(double v, const Spec& s) {
    std::string body;
    std::optional<int> prec;
    if (s.precision) prec = static_cast<int>(*s.precision);
    char t = s.type;
    char lower = asciiLower(t);
    switch (lower) {
        case 0:
            if (prec) {
                body = toChars(v, std::chars_format::general, prec);
            } else {
                // Without type and precision, to_chars gives the shortest text that reads back as
                // the same value: 0.1 stays "0.1".
                std::array<char, 64> b{};
                auto r = std::to_chars(b.data(), b.data() + b.size(), v);
                body.assign(b.data(), r.ptr);
            }
            break;
        case 'a':
            body = toChars(v, std::chars_format::hex, prec);
            break;
        case 'e':
            body = toChars(v, std::chars_format::scientific, prec.value_or(6));
            break;
        case 'f':
            body = toChars(v, std::chars_format::fixed, prec.value_or(6));
            break;
        case 'g': {
            int p = prec.value_or(6);
            // Zero significant digits count as one, as in %g; it also keeps `p - 1` below from
            // going negative.
            if (p == 0) p = 1;
            // Infinity and NaN are left out because their text has no exponent to read.
            if (s.alternate && std::isfinite(v)) {
                // '#' keeps trailing zeros: choose the form as %g does, then print without trimming.
                std::string sci = toChars(v, std::chars_format::scientific, p - 1);
                int exponent = 0;
                const std::size_t mark = sci.find('e') + 1;
                // from_chars accepts a leading '-' but not a '+', so the plus sign is stepped
                // over.
                const char* const digits = sci.c_str() + mark + (sci[mark] == '+' ? 1 : 0);
                (void)std::from_chars(digits, sci.c_str() + sci.size(), exponent);
                // With p = 6, 1.5 has exponent 0 and prints fixed with 5 decimals, "1.50000". The
                // exponent is read after rounding, so 999999.9 counts as "1.00000e+06" and stays
                // scientific.
                body = (exponent >= -4 && exponent < p) ? toChars(v, std::chars_format::fixed, p - 1 - exponent) : sci;
            } else {
                body = toChars(v, std::chars_format::general, p);
            }
            break;
        }
        default:
            fail("invalid presentation type for floating-point");
    }
    if (t >= 'A' && t <= 'Z')
        for (auto& c : body) c = asciiUpper(c);
    bool finite = std::isfinite(v);
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 at -O3 takes these one-character inserts from string literals for a copy of over 2^63
// bytes that overlaps the string's own buffer; a literal never lies in that buffer, and the sizes
// it names cannot occur.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    // '#' demands a decimal point even with no digits after it: "#.0f" makes "3." of 3, and "#.0e"
    // makes "1.e+00" of 1. In hex form 'e' is a digit, so there the exponent is found by 'p'.
    if (s.alternate && finite && body.find('.') == std::string::npos) {
        std::size_t e = body.find_first_of(lower == 'a' ? "pP" : "eE");
        body.insert(e == std::string::npos ? body.size() : e, ".");
    }
    std::size_t head = 0;
    // The minus sign is taken from the text rather than by comparing `v` with zero, so -0.0 keeps
    // its sign.
    if (!body.empty() && body[0] == '-')
        head = 1;
    else if (s.sign == '+')
        body.insert(0, "+"), head = 1;
    else if (s.sign == ' ')
        body.insert(0, " "), head = 1;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // Zero padding is allowed for finite values only; infinity with "06" is padded with spaces to
    // "   inf".
    return pad(std::move(body), s, '>', head, finite);
}

}  // namespace

std::string formatParameter(const ErrorParameter& value, std::string_view specText) {
    Spec s = parseSpec(specText);
    // The cases follow the order of the variant's alternatives, the same indices
    // detail::toErrorParameter uses; a reordering must change both.
    switch (value.index()) {
        case 0: {
            bool b = std::get<0>(value);
            // A bool reads as a word unless an integer type is asked for: true gives "true" with
            // "{}" and "1" with "{:d}".
            if (s.type == 0 || s.type == 's') return formatText(b ? "true" : "false", s, "bool");
            return formatInteger(false, b ? 1 : 0, s, "bool");
        }
        case 1:
            return formatDouble(std::get<1>(value), s);
        case 2: {
            std::int64_t v = std::get<2>(value);
            // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude
            // 2^63 has no signed counterpart.
            std::uint64_t magnitude =
                v < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            return formatInteger(v < 0, magnitude, s, "integer");
        }
        case 3:
            return formatInteger(false, std::get<3>(value), s, "integer");
        default:
            return formatText(std::get<4>(value), s, "string");
    }
}

std::string vformat(std::string_view f, std::span<const ErrorParameter> args) {
    // The first placeholder settles the style for the whole template; mixing, as in "{0} {}",
    // fails.
    enum class Indexing { UNKNOWN, AUTOMATIC, MANUAL } indexing = Indexing::UNKNOWN;
    std::size_t next = 0;
    std::size_t room = fieldRoom(args);
    std::string out;
    out.reserve(f.size());
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '}') {
            if (i + 1 < f.size() && f[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            fail("unmatched '}' in format string");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        ++i;
        if (i >= f.size()) fail("unmatched '{' in format string");
        std::size_t index = 0;
        if (f[i] >= '0' && f[i] <= '9') {
            if (indexing == Indexing::AUTOMATIC) fail("conflicting indexing style in format string");
            indexing = Indexing::MANUAL;
            // A lone 0 is a valid id, but leading zeros such as "{01}" are not.
            if (f[i] == '0' && i + 1 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '9')
                fail("invalid arg-id in format string");
            while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                index = index * 10 + static_cast<std::size_t>(f[i] - '0');
                if (index > args.size()) index = args.size();  // saturate; checked below
                ++i;
            }
        } else if (f[i] == ':' || f[i] == '}') {
            if (indexing == Indexing::MANUAL) fail("conflicting indexing style in format string");
            indexing = Indexing::AUTOMATIC;
            index = next++;
        } else {
            fail("invalid arg-id in format string");
        }
        if (i >= f.size()) fail("unmatched '{' in format string");
        std::string_view spec;
        if (f[i] == ':') {
            // The first '}' ends the spec, whatever comes before it, so a '}' can never serve as a
            // fill character.
            std::size_t close = f.find('}', i + 1);
            if (close == std::string_view::npos) fail("unmatched '{' in format string");
            spec = f.substr(i + 1, close - i - 1);
            i = close;
        }
        // Reached with another character when something follows the digits of an id, as in "{0x}".
        if (f[i] != '}') fail("unmatched '{' in format string");
        ++i;
        if (index >= args.size()) fail("argument index out of range");
        const std::string field = formatParameter(args[index], spec);
        // Literal template text is not charged, only fields. Without text parameters, sixteen
        // fields of 4096 bytes use up the room exactly and a seventeenth fails.
        if (field.size() > room) fail("the fields would add more than 64 KiB to the text parameters");
        room -= field.size();
        out += field;
    }
    return out;
}

std::string DefaultErrorFormatter::getFormatted(const ErrorObject& error) const {
    return format_with_dynamic_params(error.getMessageFormatString(), error.getMessageParameters());
}

std::string formattedOrTemplate(const ErrorObject& error) {
    try {
        // Only FormatError leads to the fallback; other exceptions, such as a failed allocation,
        // pass through.
        return DefaultErrorFormatter{}.getFormatted(error);
    } catch (const FormatError&) {
        return error.getMessageFormatString();
    }
}

}  // namespace ErrorFormatters

std::string format_with_dynamic_params(std::string_view templ, const std::vector<ErrorParameter>& params) {
    // The template is not parsed on this path, so "{{" stays two braces and a stray '}' raises
    // nothing.
    if (params.empty()) return std::string(templ);
    if (params.size() <= ErrorFormatters::MAX_PARAMETERS) return ErrorFormatters::vformat(templ, params);
    // The template goes in as a parameter, so its own braces are not interpreted and its length
    // enlarges the room. Seven parameters give "Too many parameters (7 > 6)".
    const ErrorParameter complaint[] = {static_cast<std::uint64_t>(params.size()),
                                        static_cast<std::uint64_t>(ErrorFormatters::MAX_PARAMETERS),
                                        std::string(templ)};
    return ErrorFormatters::vformat("Error: Too many parameters ({} > {}). Format string: '{}'", complaint);
}

std::string ErrorObject::getMessageFormatted() const {
    return ErrorFormatters::DefaultErrorFormatter{}.getFormatted(*this);
}
