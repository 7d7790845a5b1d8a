#pragma once
// The gateway's text cipher: a stream cipher under a 16-bit key with an upper-case
// hexadecimal text form, and the day key it is used with.
//
// Texts are UTF-8. Encrypt reads the text as UTF-16 code units and keeps the low 8 bits of
// each; a byte that is not part of valid UTF-8 counts as the code unit of the same value
// (Latin-1), so bytes that Decrypt gave back encipher again as they are. Decrypt answers raw
// bytes: the program's 8-bit code page is UTF-8, and widening bytes to text keeps them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace vela_sql_deviv {

// The only alphabet of the hexadecimal form.
inline constexpr char HexaChar[17] = "0123456789ABCDEF";

// A hexadecimal pair that is not two hexadecimal digits: "'$XY' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key update: Key = ((Key + c) * multiplier + addend) mod 2^16.
struct CipherConstants {
    std::uint16_t multiplier = 0;
    std::uint16_t addend = 0;
};
// From the site settings (cipher.multiplier, cipher.addend); SettingsError when missing.
CipherConstants cipherConstants();

std::string Encrypt(const std::string& S, std::uint16_t Key);
std::string Encrypt(const std::string& S, std::uint16_t Key, const CipherConstants& constants);
std::string Decrypt(const std::string& S, std::uint16_t Key);
std::string Decrypt(const std::string& S, std::uint16_t Key, const CipherConstants& constants);

// Bytes to two upper-case hexadecimal digits each, high nibble first.
std::string ValueToHex(std::string_view S);
// Hexadecimal pairs (either case) to bytes; a final odd character is ignored.
std::string HexToValue(const std::string& S);

// The day key: the leading digit of the settings (cipher.day_key_digit), then month and day.
std::uint16_t DayKey(const platform::LocalTime& day);
std::uint16_t DayKey();   // today, by platform::clock()
// The fixed key of the stored permission lists (cipher.permission_key).
std::uint16_t PermissionKey();

// UTF-8 text as UTF-16 code units (bad bytes as their Latin-1 code units), and back.
std::u16string toUtf16Units(std::string_view utf8);
std::string fromUtf16Units(std::u16string_view units);

}  // namespace vela_sql_deviv
