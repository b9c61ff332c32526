// The toolkit's shared constants. Each is a compile-time value: it holds its stated value before
// any code of the library runs, so there is no start-up order to get wrong. kFixedZero, kFixedMax
// and kFixedMin are defined with the type in fixed/fixed.h.
//
// Part of the toolkit's surface, which holds more than the servers call: see norv/server.h.
#pragma once

#include <norv/fixed/fixed.h>
#include <norv/fixed/wide.h>

namespace norv {

inline constexpr Fixed kFixedMinusOne = Fixed::FromInt(-1);
inline constexpr Fixed kFixedOne = Fixed::FromInt(1);
inline constexpr Fixed kFixedTiny = Fixed::FromInt(1) >> 14;  // 2^-14
inline constexpr Fixed kFixedThird = Fixed::FromRaw(0x00005555);
inline constexpr Fixed kFixedTwoThirds = Fixed::FromRaw(0x0000AAAB);
inline constexpr Fixed kFixedQuarter = Fixed::FromInt(1) >> 2;
inline constexpr Fixed kFixedHalf = Fixed::FromRaw(0x00008000);
// Each angle is the nearest raw value to its own exact number, so they are not consistent with
// each other: kFixedTwoPi is one raw unit more than twice kFixedPi.
inline constexpr Fixed kFixedPi = Fixed::FromRaw(0x0003243F);
inline constexpr Fixed kFixedTwoPi = Fixed::FromRaw(0x0006487F);
inline constexpr Fixed kFixedHalfPi = Fixed::FromRaw(0x00019220);
inline constexpr Fixed kFixedThirdPi = Fixed::FromRaw(0x00010C15);
inline constexpr Fixed kFixedQuarterPi = Fixed::FromRaw(0x0000C910);
inline constexpr Fixed kFixedDegPerRad = Fixed::FromRaw(0x00394BB8);
inline constexpr Fixed kFixedRadPerDeg = Fixed::FromRaw(0x00000478);
inline constexpr Fixed kFixed16384 = Fixed::FromRaw(0x40000000);

inline constexpr float kFloatFixedScale = 65536.0f;
inline constexpr float kFloatFixedUnit = 1.0f / 65536.0f;
inline constexpr float kFloatTwoPow32 = kFloatFixedScale * kFloatFixedScale;

inline constexpr Wide kWideOne = Wide::FromInt(1);
inline constexpr Wide kWideMinusOne = Wide::FromInt(-1);
inline constexpr Wide kWideZero = Wide::FromInt(0);
inline constexpr Wide kWideHalf = Wide::FromInt(1) >> 1;
inline constexpr Wide kWideMax = Wide::FromWords(0x7FFFFFFF, 0xFFFFFFFFu);
// Not the negation of kWideMax: the high word is -0x7FFFFFFF and the low word that of kWideMax.
inline constexpr Wide kWideMin = Wide::FromWords(-0x7FFFFFFF, 0xFFFFFFFFu);
inline constexpr Wide kWideTiny = Wide::FromInt(1) >> 30;  // 2^-30

static_assert(kFixedMinusOne.Raw() == static_cast<std::int32_t>(0xFFFF0000u));
static_assert(kFixedMax.Raw() == 0x7FFF0000 &&
              kFixedMin.Raw() == static_cast<std::int32_t>(0x80010000u));
static_assert(kFixedTiny.Raw() == 4 && kFixedQuarter.Raw() == 0x4000);
static_assert(kFixedTwoPi.Raw() - (kFixedPi + kFixedPi).Raw() == 1);
static_assert(kFloatTwoPow32 == 4294967296.0f);
static_assert(kWideHalf.High() == 0 && kWideHalf.Low() == 0x80000000u);
static_assert(kWideTiny.High() == 0 && kWideTiny.Low() == 4);
static_assert(kWideMin.ToInt64() == -9223372028264841217LL);

}  // namespace norv
