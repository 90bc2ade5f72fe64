#include "sdk/io/KDuzNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace duzsdk {

namespace {

constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Whole numbers below this have at most 15 digits: %.15g writes them whole.
constexpr double kFifteenDigits = 1e15;

// Drops the zeros at the end of the decimal digits / 10^places (and its
// point when no place is left).
void DropZeros(unsigned long long& digits, int& places)
{
    // Four zeros at a time first: a value is most often tried at more
    // places than it has.
    while (places >= 4 && digits % 10000 == 0) {
        digits /= 10000;
        places -= 4;
    }
    while (places > 0 && digits % 10 == 0) {
        digits /= 10;
        --places;
    }
}

// The decimal (negative when `negative`) digits / 10^places in fixed
// notation, its zeros at the end dropped already.
char* WriteDecimal(char* out, bool negative, unsigned long long digitsOf, int places)
{
    char digits[24];
    const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, digitsOf).ptr - digits);
    char* at = out;
    if (negative)
        *at++ = '-';
    if (count <= places) {
        *at++ = '0';
        *at++ = '.';
        for (int i = count; i < places; ++i)
            *at++ = '0';
        for (int i = 0; i < count; ++i)
            *at++ = digits[i];
    } else {
        for (int i = 0; i < count - places; ++i)
            *at++ = digits[i];
        if (places > 0) {
            *at++ = '.';
            for (int i = count - places; i < count; ++i)
                *at++ = digits[i];
        }
    }
    return at;
}

unsigned long long Magnitude(long long scaled)
{
    return scaled < 0 ? 0ull - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
}

// The decimal scaled / 10^places in fixed notation, without the zeros at
// its end (nor a point when none is left).
char* PlaceDecimal(char* out, long long scaled, int places)
{
    unsigned long long digits = Magnitude(scaled);
    DropZeros(digits, places);
    return WriteDecimal(out, scaled < 0, digits, places);
}

// The fewest places (up to 9) whose decimal reads back as the value, as
// scaled / 10^places with places at its most (zeros at the end not
// dropped); false when it has more, or the value is out of the range where
// one try finds it, or is -0 (which keeps its sign, as the general way
// writes it). While the value times 10^places stays below 2^50 the
// decimals of that many places lie further apart than the doubles around
// the value, so at most one reads back, and llround finds it. A decimal of
// fewer places that reads back is also one of the most places with zeros
// at its end: one try at the most places finds it.
bool ShortDecimal(double value, long long& scaled, int& places)
{
    constexpr double kUnique = 1125899906842624.0;   // 2^50
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude * kTens[1] >= kUnique)
        return false;
    places = 9;
    while (magnitude * kTens[places] >= kUnique)
        --places;
    scaled = std::llround(value * kTens[places]);
    return static_cast<double>(scaled) / kTens[places] == value && !(scaled == 0 && std::signbit(value));
}

}  // namespace

char* KDuzDoubleText(char* out, double value)
{
    const double magnitude = std::fabs(value);
    if (magnitude < kFifteenDigits) {
        const auto whole = static_cast<long long>(value);
        // -0 keeps its sign: the general way writes it.
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value)))
            return std::to_chars(out, out + kDuzDoubleTextSize, whole).ptr;
        // A decimal of up to 15 digits whose nearest double is the value is
        // the value's shortest text of at most 15 digits, so it is also what
        // rounding to 15 digits gives: m / 10^k == value, with m whole and
        // below 10^15 (both exact, the division rounded once), proves it. A
        // value with fewer places gives m with zeros at its end, so one k,
        // the largest that keeps m below 10^15, tries every number of
        // places up to it. Below 10^-4 %g writes an exponent.
        int places = 9;
        while (places > 0 && magnitude * kTens[places] >= kFifteenDigits)
            --places;
        if (magnitude >= 1e-4 && places > 0) {
            const long long scaled = std::llround(value * kTens[places]);
            if (static_cast<double>(scaled) / kTens[places] == value) {
                return PlaceDecimal(out, scaled, places);
            }
        }
    }
    return std::to_chars(out, out + kDuzDoubleTextSize, value, std::chars_format::general, 15).ptr;
}

char* KDuzShortestFixedText(char* out, size_t size, double value)
{
    long long scaled = 0;
    int places = 0;
    if (ShortDecimal(value, scaled, places))
        return PlaceDecimal(out, scaled, places);
    return std::to_chars(out, out + size, value, std::chars_format::fixed).ptr;
}

char* KDuzShortestText(char* out, size_t size, double value)
{
    // The decimal of fewest places that reads back is also the one of
    // fewest significant digits (any other has more places and starts at
    // most one place lower), so it holds the digits std::to_chars writes;
    // what is left is the choice between fixed notation and an exponent:
    // the shorter, fixed on a tie. An exponent is rare on this way (whole
    // numbers ending in five zeros, values below a thousandth): it goes the
    // general way.
    long long scaled = 0;
    int places = 0;
    if (ShortDecimal(value, scaled, places)) {
        unsigned long long digits = Magnitude(scaled);
        DropZeros(digits, places);
        if (digits == 0) {
            *out = '0';
            return out + 1;
        }
        int count = 1;
        for (unsigned long long rest = digits; rest >= 10; rest /= 10)
            ++count;
        const int fixedLength = count > places ? count + (places > 0 ? 1 : 0) : places + 2;
        // Without places, zeros at the end are not significant.
        int significant = count;
        for (unsigned long long rest = digits; places == 0 && rest % 10 == 0; rest /= 10)
            --significant;
        // d[.ddd]e+XX: the exponent, below 10^15 here, takes two digits.
        const int exponentLength = significant + (significant > 1 ? 1 : 0) + 4;
        if (fixedLength <= exponentLength)
            return WriteDecimal(out, scaled < 0, digits, places);
    }
    return std::to_chars(out, out + size, value).ptr;
}

}  // namespace duzsdk
