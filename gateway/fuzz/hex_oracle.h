#pragma once
// What the hexadecimal reader promises, judged on any bytes: HexToValue, Decrypt and UnpackLogin
// either answer exactly what their pairs say or raise the conversion error naming the first bad
// pair; nothing else escapes, whatever the length, case or encoding of the text.
//
// An input is read as two key bytes followed by the text.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "site/cipher.h"
#include "site/credentials.h"
#include "site/site.h"
#include "platform/settings.h"

namespace vela_sql_deviv::hex_oracle {

// Fixed secrets for the judged runs (never a site's own).
inline constexpr CipherConstants kConstants{40503, 2741};
inline constexpr const char* kMarker = "@QRS@";
inline constexpr int kPeriod = 4;
inline constexpr int kOffset = 1;

inline void installSettings() {
    platform::setSiteSettings(platform::SiteSettings::parse(
        "cipher.multiplier = 40503\ncipher.addend = 2741\ncipher.day_key_digit = 3\ncipher.permission_key = 1234\n"
        "scramble.marker = @QRS@\nscramble.period = 4\nscramble.offset = 1\n"));
}

inline int digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The bytes the pairs stand for, or the message of the first bad pair.
struct Reading {
    bool ok = true;
    std::string bytes;
    std::string error;
};

inline Reading expectedReading(std::string_view text) {
    const std::u16string units = toUtf16Units(text);
    Reading r;
    for (std::size_t k = 0; k + 1 < units.size(); k += 2) {
        const int hi = digit(units[k]), lo = digit(units[k + 1]);
        if (hi < 0 || lo < 0) {
            r.ok = false;
            r.error = "'$" + fromUtf16Units(std::u16string_view(units).substr(k, 2)) + "' is not a valid integer value";
            r.bytes.clear();
            return r;
        }
        r.bytes += static_cast<char>(hi * 16 + lo);
    }
    return r;
}

// The key stream walked by hand, independent of the cipher's code.
inline std::string decipheredByHand(const std::string& cipher, std::uint16_t key) {
    std::string out;
    for (char ch : cipher) {
        const unsigned c = static_cast<unsigned char>(ch);
        out += static_cast<char>(c ^ (key >> 8));
        key = static_cast<std::uint16_t>(((key + c) * static_cast<std::uint32_t>(kConstants.multiplier) +
                                          kConstants.addend) & 0xFFFFu);
    }
    return out;
}

// The launcher's scrambled form read back: marker off, fillers out, the last character kept.
inline std::string unpackedByHand(const std::string& entry) {
    if (entry.find(kMarker) == std::string::npos) return entry;
    const std::string t = entry.substr(5);
    std::string out;
    for (std::size_t j = 0; j < t.size(); ++j)
        if (j % kPeriod != static_cast<std::size_t>(kOffset) || j + 1 == t.size()) out += t[j];
    return out;
}

inline bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Runs f and compares its answer or its conversion error with what is expected.
template <class F>
std::string judge(const char* what, F f, const Reading& expected, const std::string& expectedValue) {
    try {
        const std::string got = f();
        if (!expected.ok) return std::string(what) + ": accepted a bad pair (" + expected.error + ")";
        if (got != expectedValue) return std::string(what) + ": answered other bytes than its pairs hold";
    } catch (const ConvertError& e) {
        if (expected.ok) return std::string(what) + ": refused good pairs: " + e.what();
        // what() ends at a NUL byte of the pair, as any C string would.
        if (std::string_view(e.what()) != std::string_view(expected.error.c_str()))
            return std::string(what) + ": named the wrong pair: " + e.what();
    } catch (const std::exception& e) {
        return std::string(what) + ": let another error escape: " + e.what();
    } catch (...) {
        return std::string(what) + ": let a foreign exception escape";
    }
    return {};
}

// Empty when every promise held; otherwise what broke. Needs installSettings() first.
inline std::string violation(std::string_view input) {
    const std::uint16_t key =
        input.size() >= 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(input[0]) << 8 |
                                                       static_cast<unsigned char>(input[1]))
                          : 0x1234;
    const std::string text(input.size() >= 2 ? input.substr(2) : input);

    const Reading reading = expectedReading(text);
    if (std::string bad = judge("HexToValue", [&] { return HexToValue(text); }, reading, reading.bytes); !bad.empty())
        return bad;
    const std::string clear = reading.ok ? decipheredByHand(reading.bytes, key) : std::string();
    if (std::string bad = judge("Decrypt", [&] { return Decrypt(text, key, kConstants); }, reading, clear);
        !bad.empty())
        return bad;

    // Enciphering the clear bytes again gives the upper-case form of the pairs (7-bit text only:
    // other bytes are read as UTF-8 by Encrypt).
    if (reading.ok) {
        bool ascii = true;
        for (char c : clear) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii && Encrypt(clear, key, kConstants) != ValueToHex(reading.bytes))
            return "Encrypt: the deciphered text does not encipher back to its pairs";
    }

    const std::string packed = unpackedByHand(text);
    const Reading packedReading = expectedReading(packed);
    const std::string login = packedReading.ok ? decipheredByHand(packedReading.bytes, key) : std::string();
    if (std::string bad = judge("UnpackLogin", [&] { return UnpackLogin(text, key); }, packedReading, login);
        !bad.empty())
        return bad;

    // A launcher login made of the input's name characters comes back whole.
    std::string base;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') base += c;
    try {
        if (UnpackLogin(DailyLogin(base, key), key) != base) return "UnpackLogin: a daily login does not come back";
    } catch (const std::exception& e) {
        return std::string("UnpackLogin: a daily login was refused: ") + e.what();
    }

    // Texts handed back by the conversion are UTF-8 whatever came in.
    if (!validUtf8(fromUtf16Units(toUtf16Units(text)))) return "toUtf16Units: gave back text that is not UTF-8";
    return {};
}

// Whether the reader refuses the text (for the figures of a run).
inline bool refused(std::string_view input) {
    const std::string text(input.size() >= 2 ? input.substr(2) : input);
    return !expectedReading(text).ok;
}

}  // namespace vela_sql_deviv::hex_oracle
