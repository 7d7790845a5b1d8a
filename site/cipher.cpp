/*
 * Turns text into a hex string and back with a 16-bit rolling-key XOR cipher whose multiplier and
 * addend come from the site settings. Encrypt converts UTF-8 to UTF-16 units, XORs the low byte of
 * each unit with the key's high byte, advances the key from that output byte and hex-encodes the
 * result. Decrypt hex-decodes and runs the same key steps, so it must start from the key and
 * constants the encryption used. DayKey and PermissionKey supply starting keys from the settings
 * and the clock.
 */
#include "site/cipher.h"

#include "platform/settings.h"

namespace vela_sql_deviv {

namespace {

// Value of one hex digit in either case, e.g. 'c' gives 12; -1 marks any other unit so that
// HexToValue can reject it.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Encrypt and Decrypt both advance the key with the cipher byte, not the plain one, which keeps
// their keys in step. The product may pass 2^32, but unsigned wrap leaves the kept low 16 bits
// exact.
std::uint16_t nextKey(std::uint16_t key, unsigned c, const CipherConstants& k) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(key + c) * k.multiplier + k.addend) & 0xFFFFu);
}

}  // namespace

std::u16string toUtf16Units(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0, min = 0;
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        }
        // A lead byte of 80..BF or F8..FF leaves len at 0 and takes the Latin-1 path, as does a
        // sequence cut off by the end of s.
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms (C0 80 gives 0, below min 0x80), values past U+10FFFF and encoded
        // surrogates are refused; only the lead byte is consumed, so the next byte is tried
        // afresh.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out += static_cast<char16_t>(b0);   // Latin-1 for a byte that is not UTF-8
            ++i;
            continue;
        }
        // E.g. U+1F600: subtracting 0x10000 leaves 0xF600, which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string fromUtf16Units(std::u16string_view u) {
    std::string out;
    out.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t cp = u[i];
        // A high surrogate pairs only with a low one right after it; any other surrogate becomes
        // U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;   // a lone surrogate
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

CipherConstants cipherConstants() {
    const auto& s = platform::siteSettings();
    return CipherConstants{static_cast<std::uint16_t>(s.requireInt("cipher.multiplier", 1, 65535)),
                           static_cast<std::uint16_t>(s.requireInt("cipher.addend", 0, 65535))};
}

std::string ValueToHex(std::string_view S) {
    std::string out;
    out.reserve(S.size() * 2);
    for (char ch : S) {
        const auto u = static_cast<unsigned char>(ch);
        out += HexaChar[u >> 4];
        out += HexaChar[u & 15];
    }
    return out;
}

std::string HexToValue(const std::string& S) {
    const std::u16string units = toUtf16Units(S);
    std::string out;
    out.reserve(units.size() / 2);
    // Reads pairs of units: a trailing odd unit is ignored and empty input gives an empty string.
    // Working on UTF-16 units lets the error quote whole characters; e.g. "4A" gives the byte
    // 0x4A.
    for (std::size_t k = 0; k + 1 < units.size(); k += 2) {
        const int hi = hexValue(units[k]), lo = hexValue(units[k + 1]);
        if (hi < 0 || lo < 0)
            throw ConvertError("'$" + fromUtf16Units(std::u16string_view(units).substr(k, 2)) +
                               "' is not a valid integer value");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Reads the constants from the site settings on every call.
std::string Encrypt(const std::string& S, std::uint16_t Key) { return Encrypt(S, Key, cipherConstants()); }

std::string Encrypt(const std::string& S, std::uint16_t Key, const CipherConstants& constants) {
    const std::u16string units = toUtf16Units(S);
    std::string first;
    first.reserve(units.size());
    for (char16_t unit : units) {
        // Each unit contributes only its low 8 bits, so the hex output is always two characters
        // per UTF-16 unit.
        const unsigned c = (unit & 0xFFu) ^ (Key >> 8);
        first += static_cast<char>(c);
        Key = nextKey(Key, c, constants);
    }
    return ValueToHex(first);
}

std::string Decrypt(const std::string& S, std::uint16_t Key) { return Decrypt(S, Key, cipherConstants()); }

std::string Decrypt(const std::string& S, std::uint16_t Key, const CipherConstants& constants) {
    const std::string cipher = HexToValue(S);
    std::string result(cipher.size(), '\0');
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(cipher[i]);
        // The result holds the raw decrypted bytes; it is not converted back from UTF-16 units.
        result[i] = static_cast<char>(c ^ (Key >> 8));
        Key = nextKey(Key, c, constants);
    }
    return result;
}

std::uint16_t DayKey(const platform::LocalTime& day) {
    const auto digit = platform::siteSettings().requireInt("cipher.day_key_digit", 1, 6);
    // E.g. digit 3 on 15 April gives 30415; with months up to 12 and days up to 31, the largest
    // value, 61231, still fits in 16 bits.
    return static_cast<std::uint16_t>(digit * 10000 + day.month * 100 + day.day);
}

std::uint16_t DayKey() { return DayKey(platform::clock().now()); }

// Read from the site settings on each call, limited to 0..65535.
std::uint16_t PermissionKey() {
    return static_cast<std::uint16_t>(platform::siteSettings().requireInt("cipher.permission_key", 0, 65535));
}

}  // namespace vela_sql_deviv
